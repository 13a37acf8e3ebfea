#pragma once

#include <QString>
#include <optional>

// Who besides its owner may use a file, where the system keeps that in the file's mode bits.
namespace FileAccess {

// The file's permission bits (0644, say) when its group or others may read, write or run it;
// nothing when only its owner may, when the file cannot be examined, and on Windows, whose
// access lists are not mode bits.
std::optional<unsigned> OpenToOthers(const QString& path);

// `path` as one word of a POSIX shell command: as it is when it holds only safe characters,
// else in single quotes.
QString ShellWord(const QString& path);

}  // namespace FileAccess
