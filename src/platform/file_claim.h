#pragma once

#include <QRegularExpression>
#include <QString>

namespace larkspan {

// A claim on a file that lasts while this process keeps it: an advisory lock on an open
// file, which the system lets go of when the process ends, however it ends (a crash or a
// kill included). Another process, or another claim in this one, sees the file as held.
// Files that a running copy is still writing are told apart from files left behind by
// a copy that has ended this way, never by their age: a slow transfer can leave a file
// unchanged for a long time.
//
// Linux: flock(2) on a descriptor of its own (closing another descriptor of the same
// file, as a writer does, keeps the claim). Windows: LockFileEx on the file's first byte.
class FileClaim {
public:
    FileClaim() = default;
    ~FileClaim() { Release(); }
    FileClaim(const FileClaim&) = delete;
    FileClaim& operator=(const FileClaim&) = delete;

    // Claims the regular file at `path` (never through a symbolic link). False when it is
    // held already, is no regular file, cannot be opened, or was removed or replaced
    // meanwhile (a file another process cleared away between its creation and this claim).
    bool Take(const QString& path);
#ifndef _WIN32
    // Claims the file that `fd` has open, on a duplicate of `fd` that the claim keeps (the
    // caller closes `fd` when it likes). With a `path`, only while `path` still names that
    // very file; without one, a file that has no name yet (O_TMPFILE) is claimed as it is.
    // False when it is held already.
    bool TakeOpen(int fd, const QString& path = QString());
#endif
    // Lets go of the claim; nothing when there is none.
    void Release();
    bool IsHeld() const;

private:
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

// Whose files RemoveUnclaimedFiles may remove.
enum class FileOwners { Anyone, ThisUserOnly };

// Removes the regular files directly in `folder` whose names match `name` (in full, when
// the expression is anchored) and that no running copy claims (FileClaim), and nothing
// else: no folder, no symbolic link, no file of another name, and with ThisUserOnly no
// file of another user. Each file is claimed while it is removed, so that a copy that
// creates it just then cannot take it up. Returns how many were removed.
int RemoveUnclaimedFiles(const QString& folder, const QRegularExpression& name,
                         FileOwners owners = FileOwners::Anyone);

} // namespace larkspan
