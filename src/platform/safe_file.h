#pragma once

// What every writer of the program folder shares: the cause of a refused write in the user's
// words, and temporary files beside a target that cannot be turned against another file (a
// symlink planted at their name, a name guessed in advance) and that fit the file system's name
// limit whatever the target's name.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace veltor {

// Why the file system refused a write, from its errno (UTF-8): "磁盘空间不足", "没有写入权限", ….
std::string writeRefusalReason(int error);

// "Unable to write to PATH: REASON" (UTF-8); without the reason when ERROR is 0.
std::string writeRefusalMessage(const std::filesystem::path& path, int error);

// The start of every temporary name of TARGET: its file name, cut (whole UTF-8 characters) so
// that the start and six random characters stay within 255 bytes, then ".tmp-".
std::string temporaryPrefix(const std::filesystem::path& target);

// A new, empty file beside TARGET named temporaryPrefix(TARGET) + six random characters, created
// exclusively, never through a symlink, mode 0600. The descriptor, or -1 with errno set; NAME
// receives its path.
int createTemporaryBeside(const std::filesystem::path& target, std::filesystem::path& name);

// Removes the temporaries of TARGET that a killed writer left. Only safe under the lock of
// TARGET's writers (a live writer's temporary has the same form).
void removeStaleTemporaries(const std::filesystem::path& target);

// Opens PATH with FLAGS (O_NOFOLLOW, O_NONBLOCK and O_CLOEXEC added; MODE when made), refusing
// anything but a regular file: a symlink (ELOOP), a folder (EISDIR), a FIFO or device (EINVAL),
// which could hang the opener. -1 with errno when refused; the descriptor stays non-blocking.
int openRegularFile(const std::filesystem::path& path, int flags, mode_t mode);

// Opens (creating it when missing) the lock file PATH, never through a symlink and never
// anything but a regular file (EINVAL): -1 and errno when refused.
int openLockFile(const std::filesystem::path& path);

// Makes the data subfolder FOLDER (Keywords/, Pages/) when it is missing, and refuses one that is
// not a folder of its own: a symlink (ELOOP) would send every file written into it elsewhere, a
// file (ENOTDIR) takes none. 0, or the errno of the refusal.
int ensureDataSubfolder(const std::filesystem::path& folder);
// The same check without making the folder: ENOENT when it is missing.
int checkDataSubfolder(const std::filesystem::path& folder);

// Closes FD and, when that is not refused, renames TEMPORARY over TARGET and makes the rename
// durable; on any refusal the temporary is removed. 0, or the errno of the refusal.
int replaceWithTemporary(int fd, const std::filesystem::path& temporary,
                         const std::filesystem::path& target);

// Writes BYTES whole to FD (retrying short writes); 0, or the errno of the refusal.
int writeWhole(int fd, std::string_view bytes);

// Appends BYTES to the existing regular FILE all or nothing, even when the writer is killed
// halfway (the kernel may have put part of a write in the file by then): FILE's size before goes
// first to a journal in its folder (".append-journal"), and whoever next appends in that folder,
// or calls restoreInterruptedAppends on it, cuts off what a killed writer left. Appends in one
// folder take turns. Neither FILE nor the journal is ever opened through a symlink. 0, or the
// errno of the refusal (nothing appended then), with the file that refused (FILE or the journal)
// in REFUSED when given.
int appendWhole(const std::filesystem::path& file, std::string_view bytes,
                std::filesystem::path* refused = nullptr);

// The journal appendWhole keeps in FOLDER.
std::filesystem::path appendJournal(const std::filesystem::path& folder);

// Cuts every file of FOLDER back to its size before an append whose writer was killed.
void restoreInterruptedAppends(const std::filesystem::path& folder);

}  // namespace veltor
