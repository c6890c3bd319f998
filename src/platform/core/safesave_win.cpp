#include "platform/core/faulthook.h"
#include "platform/core/filestamp_win.h"
#include "platform/core/instancelock.h"
#include "platform/core/oserror.h"
#include "platform/core/oserror_win.h"
#include "platform/core/paths.h"
#include "platform/core/paths_win.h"
#include "platform/core/safesave.h"
#include "platform/core/safesave_system.h"
#include "platform/core/security_win.h"

#include <QRandomGenerator>
#include <QSet>

#include <cerrno>
#include <climits>
#include <vector>

#include <windows.h>

namespace memokura::platform {
namespace {

using namespace savenames;

int lastErrno() { return errnoOfWindowsError(GetLastError()); }

// A save's temporary is open without FILE_SHARE_DELETE from its creation to its rename, so
// that a temporary another process cannot delete is one still being written; a killed save's
// handle went with it.
void removeStaleTemporaries(const QString& dir, const QByteArray& prefix)
{
    static QSet<QString> cleaned;
    const QString id = dir + u'/' + QString::fromUtf8(prefix);
    if (cleaned.contains(id))
        return;
    cleaned.insert(id);
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(widePath(id + u'*').c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const QByteArray name = QString::fromWCharArray(found.cFileName).toUtf8();
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && isTemporaryName(name.constData(), prefix))
            DeleteFileW(widePath(dir + u'/' + QString::fromUtf8(name)).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// A fresh temporary beside the target, opened so that it can be renamed through its handle.
// Its DACL grants the user alone the rights given: a new file is the user's only, as its
// mode 0600 makes it elsewhere.
HANDLE makeTemporary(const QString& dir, const QByteArray& prefix, DWORD rights, QString& temp, int* err)
{
    OwnerOnlyDescriptor descriptor(rights);
    if (!descriptor.valid()) {
        *err = EACCES;
        return INVALID_HANDLE_VALUE;
    }
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray name = prefix;
        for (int i = 0; i < 6; ++i)
            name += letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
        temp = dir + u'/' + QString::fromUtf8(name);
        const HANDLE file = CreateFileW(widePath(temp).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
            FILE_SHARE_READ, descriptor.attributes(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            return file;
        if (GetLastError() != ERROR_FILE_EXISTS) {
            *err = lastErrno();
            return INVALID_HANDLE_VALUE;
        }
    }
    *err = EEXIST;
    return INVALID_HANDLE_VALUE;
}

int writeAll(HANDLE file, const std::vector<QByteArrayView>& pieces)
{
    for (QByteArrayView piece : pieces) {
        for (qsizetype done = 0; done < piece.size();) {
            const DWORD want = DWORD(qMin<qsizetype>(piece.size() - done, 1 << 30));
            DWORD wrote = 0;
            if (!WriteFile(file, piece.data() + done, want, &wrote, nullptr))
                return lastErrno();
            if (wrote == 0)
                return EIO;
            done += wrote;
        }
    }
    return 0;
}

// Replaces target by the open temporary in one step, through the handle that keeps it ours.
bool renameOver(HANDLE file, const QString& target)
{
    const std::wstring name = widePath(target);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = DWORD(name.size() * sizeof(wchar_t));
    std::copy(name.begin(), name.end(), info->FileName);
    return SetFileInformationByHandle(file, FileRenameInfo, info, DWORD(buffer.size()));
}

struct Target {
    QString path;
    bool existed = false;
    DWORD rights = OwnerFileRights; // what the replacement grants the user
};

// The rights the file grants this user, which its replacement keeps while everyone else
// loses theirs, as a save drops the group's and others' mode bits; those of a new file when
// there are none to keep.
DWORD ownersRights(const QString& path)
{
    const HANDLE h = CreateFileW(widePath(path).c_str(), READ_CONTROL,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return OwnerFileRights;
    const DWORD user = grantedRights(h).user;
    CloseHandle(h);
    // Renaming the temporary and writing it through its handle need these whatever else.
    return user & (FILE_READ_DATA | FILE_WRITE_DATA) ? user | DELETE | WRITE_DAC | READ_CONTROL
                                                     : OwnerFileRights;
}

// The file that is replaced: a link's target, not the link. False with result.error set.
bool findTarget(const QString& path, Target& t, SaveResult& result, bool ownFileOnly)
{
    t.path = path;
    const DWORD attributes = GetFileAttributesW(widePath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const int e = lastErrno();
        if (e == ENOENT)
            return true;
        result.error = failureText(result.errorCode, QStringLiteral("Examining %1").arg(path), e);
        return false;
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        if (ownFileOnly) {
            result.error =
                failureText(result.errorCode, QStringLiteral("%1 is a symbolic link").arg(path), ELOOP);
            result.refusal = SaveResult::Refusal::Link;
            return false;
        }
        const HANDLE link =
            CreateFileW(widePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        wchar_t real[MAX_PATH * 4];
        const DWORD n = link == INVALID_HANDLE_VALUE
            ? 0
            : GetFinalPathNameByHandleW(link, real, DWORD(std::size(real)), FILE_NAME_NORMALIZED);
        const int e = lastErrno();
        if (link != INVALID_HANDLE_VALUE)
            CloseHandle(link);
        if (n == 0 || n >= std::size(real)) {
            result.error =
                failureText(result.errorCode, QStringLiteral("Following the link %1").arg(path), e);
            return false;
        }
        t.path = pathFromWide(real, n);
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        result.error =
            failureText(result.errorCode, QStringLiteral("%1 is not a regular file").arg(path), EISDIR);
        result.refusal = SaveResult::Refusal::NotRegular;
        return false;
    }
    // A file made read-only stays as it is, as on the system the format comes from.
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        result.error = failureText(result.errorCode, QStringLiteral("Writing %1").arg(path), EACCES);
        return false;
    }
    t.existed = true;
    if (!ownFileOnly)
        t.rights = ownersRights(t.path);
    return true;
}

SaveResult save(const QString& path, const std::vector<QByteArrayView>& pieces, bool ownFileOnly)
{
    SaveResult result;
    Target target;
    if (!findTarget(path, target, result, ownFileOnly))
        return result;

    const qsizetype slash = target.path.lastIndexOf(u'/');
    const QString dir = slash < 0 ? QStringLiteral(".") : target.path.first(slash);
    const QByteArray prefix = prefixFor(baseOf(target.path.toUtf8()));
    removeStaleTemporaries(dir, prefix);

    QString temp;
    int err = injectedFault(SaveStep::Create);
    HANDLE file = INVALID_HANDLE_VALUE;
    if (!err)
        file = makeTemporary(dir, prefix, target.rights, temp, &err);
    if (err) {
        result.error =
            failureText(result.errorCode, QStringLiteral("Creating a temporary file in %1").arg(dir), err);
        return result;
    }
    // From here a failure deletes the temporary when its handle closes.
    auto fail = [&](const QString& what, int e) {
        FILE_DISPOSITION_INFO drop{TRUE};
        SetFileInformationByHandle(file, FileDispositionInfo, &drop, sizeof drop);
        CloseHandle(file);
        result.stamp = {};
        result.stampSettled = false;
        result.error = failureText(result.errorCode, what, e);
        return result;
    };
    if ((err = injectedFault(SaveStep::Write)) || (err = writeAll(file, pieces)))
        return fail(QStringLiteral("Writing %1").arg(temp), err);
    result.stampSettled = settleModificationTimeOf(file);
    if ((err = injectedFault(SaveStep::Fsync)) || (!FlushFileBuffers(file) && (err = lastErrno())))
        return fail(QStringLiteral("Flushing %1 to disk").arg(temp), err);
    if ((err = injectedFault(SaveStep::Close)))
        return fail(QStringLiteral("Closing %1").arg(temp), err);
    // The instance lock goes with the file: from the rename on, the new file is what others lock.
    const LockMove lock = moveLockTo(nativePath(target.path), temp);
    if (lock.refused)
        err = ENOLCK;
    if (!err
        && ((err = injectedFault(SaveStep::Rename))
            || (!renameOver(file, target.path) && (err = lastErrno()))))
        ; // err says why
    finishLockMove(lock, err == 0);
    if (err)
        return fail(QStringLiteral("Replacing %1").arg(path), err);
    // A rename may move the file's change time: the stamp is the file's as it now lies.
    result.stamp = stampOfHandle(file);
    result.ok = true;
    // Windows has no flush of a folder; flushing the renamed file writes its new name through.
    err = injectedFault(SaveStep::DirFsync);
    if (err || (!FlushFileBuffers(file) && (err = lastErrno())))
        result.flushError =
            failureText(result.errorCode, QStringLiteral("Flushing the folder %1 to disk").arg(dir), err);
    CloseHandle(file);
    return result;
}

} // namespace

SaveResult saveAtomically(const QString& path, const std::vector<QByteArrayView>& pieces)
{
    return save(path, pieces, false);
}

SaveResult saveOwnFileAtomically(const QString& path, const QByteArray& data)
{
    return save(path, {QByteArrayView(data)}, true);
}

bool isSameFile(const QString& a, const QString& b)
{
    const FileStamp sa = currentStamp(a);
    const FileStamp sb = currentStamp(b);
    return sa.size >= 0 && sb.size >= 0 && sa.device == sb.device && sa.inode == sb.inode;
}

} // namespace memokura::platform
