#include "app/program.h"

int main(int argc, char* argv[]) {
    return fp::runProgram(argc, argv, fp::programArguments(argc, argv));
}
