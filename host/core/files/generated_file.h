#pragma once

#include <QByteArray>
#include <functional>
#include <string>
#include <string_view>

#include "core/common/result.h"
#include "core/files/dialogs.h"

namespace fp {

// The save dialog for a generated file of a kind ("pdf", "png", "xlsx"; blanks around it and
// letter case do not matter). Any other kind offers all files and adds no extension to a typed
// name. defaultName is shown exactly as given.
SaveFileRequest saveRequestForKind(const std::string& defaultName, const std::string& kind);

// Saves a file the page generated: content is the file's bytes in standard Base64. Fails with
// "缺少待保存的文件内容" for blank content and with "文件内容不是有效的 Base64 编码" for text that
// is not padded standard Base64 (line breaks aside); no dialog is shown in either case. Fails
// with "打开保存对话框失败: %w" when the dialog fails, and with the platform's text when writing
// fails. A cancelled dialog succeeds without writing. The file is replaced atomically: a failed
// write leaves an existing file as it was.
Status saveGeneratedFile(Dialogs& dialogs, const std::string& content,
                         const std::string& defaultName, const std::string& kind);

// Saves bytes the host made itself, through the same dialog and with the same outcomes.
Status saveFileBytes(Dialogs& dialogs, std::string_view bytes, const std::string& defaultName,
                     const std::string& kind);

// The same two, answering with the path written: empty when the dialog was cancelled.
Result<std::string> saveGeneratedFileAs(Dialogs& dialogs, const std::string& content,
                                        const std::string& defaultName, const std::string& kind);
Result<std::string> saveFileBytesAs(Dialogs& dialogs, std::string_view bytes,
                                    const std::string& defaultName, const std::string& kind);
// The same for bytes made only once the user has chosen where: `make` runs after the dialog
// (never for a cancelled one), so the bytes are held only while they are written; its error is
// the save's.
Result<std::string> saveMadeBytesAs(Dialogs& dialogs,
                                    const std::function<Result<QByteArray>()>& make,
                                    const std::string& defaultName, const std::string& kind);

}  // namespace fp
