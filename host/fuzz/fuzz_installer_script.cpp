// The package file name taken from the download URL, the two installer script builders and the
// PowerShell encoder. Whatever the URL and the folders hold, every path must come back exactly
// out of the PowerShell script as PowerShell reads it, with nothing outside its literal changed,
// and reach the POSIX script only as a positional parameter.

#include <fuzzer/FuzzedDataProvider.h>

#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/update/installer_script.h"
#include "core/update/powershell_encoding.h"
#include "core/update/update_download.h"
#include "powershell_test_support.h"

namespace {

using fp::powershelltest::decodeEncodedCommand;
using fp::powershelltest::readSingleQuotedStrings;
using fp::powershelltest::utf16;

void require(bool condition) {
    if (!condition) std::abort();
}

// Paths reach the installer through QString, so they are always valid UTF-8.
std::string asPath(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
}

void packageName(const std::string& url, const std::string& name) {
    require(!name.empty() && name != "." && name != "..");
    for (char c : name) {
        require(c != '/' && c != '\\' && static_cast<unsigned char>(c) >= 0x20);
    }
    require(name == "update.exe" || url.find(name) != std::string::npos);
}

void scripts(const fp::InstallerScriptValues& values) {
    const std::string script = fp::buildPowerShellInstallerScript(values);
    const std::u16string decoded = decodeEncodedCommand(fp::encodePowerShellCommand(script));
    require(decoded == utf16(script));

    fp::InstallerScriptValues plain{"a", "b", "c", "d", values.processId};
    const auto expected = readSingleQuotedStrings(utf16(fp::buildPowerShellInstallerScript(plain)));
    const auto read = readSingleQuotedStrings(decoded);
    require(!read.unterminated);
    require(read.skeleton == expected.skeleton);
    require(read.values.size() == expected.values.size() && read.values.size() > 4);
    require(read.values[1] == utf16(values.source));
    require(read.values[2] == utf16(values.target));
    require(read.values[3] == utf16(values.workDir));
    require(read.values[4] == utf16(values.logFile));

    const std::vector<std::string> arguments = fp::posixInstallerArguments(values);
    require(arguments.size() == 8 && arguments[1] == fp::posixInstallerScript());
    require(arguments[3] == values.source && arguments[4] == values.target &&
            arguments[5] == values.workDir && arguments[6] == values.logFile &&
            arguments[7] == std::to_string(values.processId));
}

// Any text: Base64 of whole UTF-16 units; valid UTF-8 comes back as it went in.
void encoder(const std::string& text) {
    const std::string encoded = fp::encodePowerShellCommand(text);
    require(encoded.size() % 4 == 0);
    const std::u16string decoded = decodeEncodedCommand(encoded);
    if (asPath(text) == text) require(decoded == utf16(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string url = in.ConsumeRandomLengthString(512);
    const std::string updateDir = asPath(in.ConsumeRandomLengthString(256));
    const std::string installDir = asPath(in.ConsumeRandomLengthString(256));
    const std::int64_t processId = in.ConsumeIntegral<std::int64_t>();

    const std::string name = fp::packageFileName(url);
    packageName(url, name);

    fp::InstallerScriptValues values;
    values.source = asPath(updateDir + "\\" + name);
    values.target = installDir + "\\app.exe";
    values.workDir = installDir;
    values.logFile = updateDir + "\\update.log";
    values.processId = processId;
    scripts(values);

    encoder(in.ConsumeRemainingBytesAsString());
    return 0;
}
