#include "core/vault/local_store.h"

#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/base/worker.h"
#include "core/vault/vault_file_ops.h"

#include <exception>
#include <memory>
#include <string_view>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace corvane {

using namespace vault_file_ops;

// What the worker knows of the file at the path. Read and written by the store's jobs only,
// which run one at a time on its one worker thread.
struct LocalStore::Known {
    FileIdentity file;       // the file last read or written; exists == false: there was none
    bool unreadable = false; // the last load failed on an existing file
};

LocalStore::LocalStore(QString path)
    : m_path(std::move(path)), m_known(std::make_unique<Known>()), m_worker(std::make_unique<QThreadPool>())
{
    m_worker->setMaxThreadCount(1); // one worker: operations run in the order started
    m_worker->setExpiryTimeout(-1);
}

LocalStore::~LocalStore()
{
    m_worker->waitForDone();
}

void LocalStore::writeFileDurably(const QString &path, const std::string &bytes)
{
    writeDurably(path, bytes, WriteFault{}, true);
}

#if CORVANE_TEST_BUILD
static_assert(int(LocalStore::WriteStep::create) == kCreateStep && int(LocalStore::WriteStep::write) == kWriteStep
              && int(LocalStore::WriteStep::flush) == kFlushStep && int(LocalStore::WriteStep::rename) == kRenameStep);

void LocalStore::failWriteStepForTests(std::optional<WriteStep> step, int error)
{
    m_failStep = step ? int(*step) : -1;
    m_failError = error;
}
#endif

namespace {

std::optional<VaultDocument> parseText(std::string_view bytes, const std::shared_ptr<const char> &owner, Timestamp now)
{
    // Not "no vault": an empty file is what a write that never finished, or a disk that filled
    // up, leaves behind. It is kept like any other file that cannot be read.
    if (bytes.empty())
        throw FormatException("vault file is empty");
    if (isBlank(bytes))
        return std::nullopt;
    // The parser stops at a zero byte as if the file ended there and would ignore the rest;
    // no JSON text holds one (the writer escapes control characters), so it means damage.
    if (bytes.find('\0') != std::string_view::npos)
        throw FormatException("vault file is not valid JSON: it holds a zero byte");
    // Malformed UTF-8 fails like malformed JSON. The parser's message ends with the characters
    // it last read: file content, which stays out of the message (it goes to the log).
    try {
        return VaultDocument::fromText(bytes, owner, now);
    } catch (const FormatException &e) {
        std::string what = e.what();
        const auto cut = what.find("; last read:");
        if (cut == std::string::npos)
            throw;
        what.erase(cut);
        const std::string prefix = "FormatException(";
        if (what.rfind(prefix, 0) == 0)
            what.erase(0, prefix.size());
        throw FormatException(what);
    }
}

// Hands the memory that a load left free in this thread's heap back to the system: the
// document stays, the parser's leftovers would otherwise stay resident for the whole run.
void releaseFreeMemory()
{
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}

} // namespace

std::optional<VaultDocument> LocalStore::parse(std::string_view bytes, Timestamp now)
{
    std::shared_ptr<char> copy = bytes.empty() ? nullptr : mapBuffer(bytes.size());
    if (copy)
        std::memcpy(copy.get(), bytes.data(), bytes.size());
    return parseText(bytes.empty() ? bytes : std::string_view(copy.get(), bytes.size()), copy, now);
}

QCoro::Task<QString> LocalStore::save(const VaultDocument &document)
{
    // The document belongs to the calling thread and goes on changing while the worker writes.
    // The worker therefore writes a snapshot of it, taken now: its entries are shared with
    // the document (a pointer each; the document copies an entry before it changes one), so
    // the calling thread does no work that grows with the vault. Every save encodes into the
    // buffer of the save before: for a large vault, mapping and faulting in a fresh buffer
    // costs about as much as the encoding itself. The buffer is shared with the job rather
    // than passed back through the future, which would copy it twice. (A save started while
    // another is still writing simply takes a new buffer.)
    auto text = std::make_shared<const VaultDocumentText>(document);
    auto bytes = std::make_shared<std::string>(std::exchange(m_saveBuffer, std::string()));
    const QString path = m_path;
    Known *known = m_known.get();
    const WriteFault fault{m_failStep, m_failError};
    // Where a changed file went, kept even when the write after the move fails.
    auto movedAside = std::make_shared<QString>();
    auto job = [path, known, fault, bytes, movedAside, text = std::move(text)]() mutable -> QString {
        text->write(*bytes);
        text.reset(); // the snapshot's last hold on entries replaced since
        const QString target = finalTarget(path);
        // Whatever is at the target and is not the file last read or written is moved aside,
        // never written over.
        QString changedTo;
        if (known->unreadable) {
            if (existsAt(target))
                moveAside(target, "unreadable", "could not be read");
            known->file = FileIdentity{};
            known->unreadable = false;
        } else if (!isKnownFile(known->file, target)) {
            if (existsAt(target))
                changedTo = *movedAside = moveAside(target, "changed", "was changed by another program");
            known->file = FileIdentity{};
        }
        // Only a link's own file is created in place: the folder of the target it names must exist.
        DigestAside digest(*bytes);
        FileIdentity written = writeDurably(target, *bytes, fault, target == path);
        written.digest = digest.get();
        written.hasDigest = true;
        known->file = written;
        return changedTo;
    };
    auto write = runInWorker(m_worker.get(), std::move(job));
    std::exception_ptr failure;
    QString changedTo;
    try {
        changedTo = co_await std::move(write);
    } catch (...) {
        failure = std::current_exception();
    }
    m_saveBuffer = std::move(*bytes);
    if (failure) {
        // The other program's file is kept aside, but this save did not go beside it: the
        // save that does tells where it is.
        if (!movedAside->isEmpty())
            m_untoldAside = *movedAside;
        std::rethrow_exception(failure);
    }
    if (changedTo.isEmpty())
        changedTo = m_untoldAside;
    m_untoldAside.clear();
    co_return changedTo;
}

QCoro::Task<std::optional<VaultDocument>> LocalStore::load()
{
    const QString path = m_path;
    const Timestamp now = nowUtc();
    Known *known = m_known.get();
    auto job = [path, now, known]() -> std::optional<VaultDocument> {
        QString target;
        bool read = false;
        try {
            target = finalTarget(path);
            if (!existsAt(target)) {
                known->file = FileIdentity{};
                known->unreadable = false;
                return std::nullopt;
            }
            std::optional<VaultDocument> doc;
            {
                FileIdentity identity;
                const FileText text = readWholeFile(target, identity);
                DigestAside digest(text.view());
                std::exception_ptr unparsable;
                try {
                    doc = parseText(text.view(), text.bytes, now);
                } catch (...) {
                    unparsable = std::current_exception();
                }
                identity.digest = digest.get();
                identity.hasDigest = true;
                known->file = identity;
                read = true;
                if (unparsable)
                    std::rethrow_exception(unparsable);
            }
            known->unreadable = false;
            releaseFreeMemory();
            return doc;
        } catch (...) {
            // A file that could not be read stays known by what its metadata says (its digest
            // too when its bytes were read), and the next save moves it aside.
            known->unreadable = target.isEmpty() || existsAt(target);
            if (!read)
                known->file = target.isEmpty() ? identityAt(path) : identityAt(target);
            throw;
        }
    };
    auto loading = runInWorker(m_worker.get(), std::move(job));
    co_return co_await std::move(loading);
}

QCoro::Task<bool> LocalStore::changedOnDisk()
{
    const QString path = m_path;
    Known *known = m_known.get();
    auto job = [path, known]() -> bool {
        try {
            return !isKnownFile(known->file, finalTarget(path));
        } catch (const std::exception &) {
            return true; // what cannot be looked at is for load() to report
        }
    };
    auto checking = runInWorker(m_worker.get(), std::move(job));
    co_return co_await std::move(checking);
}

QCoro::Task<QString> LocalStore::wipe()
{
    const QString path = m_path;
    Known *known = m_known.get();
    auto job = [path, known]() -> QString {
        const QString target = finalTarget(path);
        QString changedTo;
        if (!isKnownFile(known->file, target)) {
            if (existsAt(target))
                changedTo = moveAside(target, "changed", "was changed by another program");
        } else if (known->file.exists) {
            removeFile(target);
        }
        known->file = FileIdentity{};
        known->unreadable = false;
        // A link stays: only its target's file was the vault's.
        removeFile(target + QStringLiteral(".tmp"));
        if (target != path)
            removeFile(path + QStringLiteral(".tmp"));
        return changedTo;
    };
    auto removing = runInWorker(m_worker.get(), std::move(job));
    QString changedTo = co_await std::move(removing);
    m_saveBuffer = std::string(); // the text of a file that is gone
    co_return changedTo;
}

QCoro::Task<QString> LocalStore::setAside(QString reason)
{
    const QString path = m_path;
    const std::string why = reason.toStdString();
    Known *known = m_known.get();
    auto job = [path, why, known]() -> QString {
        const QString target = finalTarget(path);
        QString moved;
        if (existsAt(target))
            moved = moveAside(target, "unreadable", why);
        known->file = FileIdentity{};
        known->unreadable = false;
        return moved;
    };
    auto moving = runInWorker(m_worker.get(), std::move(job));
    co_return co_await std::move(moving);
}

} // namespace corvane
