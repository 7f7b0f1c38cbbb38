#pragma once

// Registers the embedded page tree (the resources compiled from frontend/dist). Links only into
// the executables, which carry the page.
void initPageResources();
