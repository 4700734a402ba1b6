// The writer thread of the connection: it runs every statement in the order
// it was handed over. Statements that arrive while others run are gathered
// into one transaction, committed as soon as the queue is empty or the batch
// has run for BATCH_MILLIS, so a commit follows a write within a few
// milliseconds and a busy packet path costs one commit per batch rather
// than one per statement. A caller that only reads goes on as soon as its
// statement has run: waiting for the commit would give it nothing more.
#include <pthread.h>
#include <sqlite3.h>

#include <chrono>
#include <exception>

#include "Database/SqlClient.h"
#include "Database/SqlConnection.h"
#include "Database/SqlWriterJob.h"
#include "nrv/Logger.h"

namespace SqlDb {

namespace {

const auto BATCH_MILLIS = std::chrono::milliseconds(4);
const std::size_t BATCH_JOBS = 2000;

// Words of statements that manage transactions themselves or that SQLite
// refuses inside one.
const char* const ALONE_WORDS[] = {"BEGIN", "COMMIT", "ROLLBACK", "SAVEPOINT", "RELEASE",
                                   "VACUUM", "PRAGMA", "ATTACH", "DETACH"};

// Plain ASCII tests: every statement queued is scanned word by word, and
// the locale-aware library calls cost more than the rest of the scan.
bool isLetter(char c) { return static_cast<unsigned char>((c | 0x20) - 'a') < 26; }
char upper(char c) { return static_cast<char>(c & ~0x20); }

bool isAloneWord(const char* word, std::size_t length) {
    for (const char* alone : ALONE_WORDS) {
        std::size_t index = 0;
        while (index < length && alone[index] != '\0' && upper(word[index]) == alone[index]) ++index;
        if (index == length && alone[index] == '\0') return true;
    }
    return false;
}

}  // namespace

bool runsOutsideTransaction(const std::string& sql) {
    const char* const text = sql.c_str();
    const std::size_t size = sql.size();
    std::size_t start = 0;
    while (start < size) {
        while (start < size && !isLetter(text[start])) ++start;
        std::size_t end = start;
        while (end < size && isLetter(text[end])) ++end;
        if (end - start >= 5 && isAloneWord(text + start, end - start)) return true;
        start = end;
    }
    return false;
}

void Connection::startWriter() {
    std::lock_guard<std::mutex> guard(m_queueMutex);
    m_writerRunning = true;
    m_writer = std::thread([this] {
        ::pthread_setname_np(::pthread_self(), "db-writer");
        runWriter();
    });
    m_writerId = m_writer.get_id();
}

void Connection::stopWriter() {
    {
        std::lock_guard<std::mutex> guard(m_queueMutex);
        if (!m_writerRunning) return;
        m_writerRunning = false;
    }
    m_queued.notify_all();
    m_room.notify_all();
    // The writer empties the queue before it ends; what is handed over
    // from now on runs on the caller's thread.
    m_writer.join();
    std::lock_guard<std::mutex> guard(m_queueMutex);
    m_writerId = std::thread::id();
}

void Connection::queueWrite(std::string sql, std::vector<Value> parameters, std::string failureMessage) {
    WriterJob* job = new WriterJob;
    job->runsAlone = runsOutsideTransaction(sql);
    job->sql = std::move(sql);
    job->parameters = std::move(parameters);
    job->failureMessage = std::move(failureMessage);
    job->ownedByWriter = true;
    submit(job);
}

void Connection::afterCommit(std::function<void()> action) {
    WriterJob* job = new WriterJob;
    job->action = std::move(action);
    job->ownedByWriter = true;
    submit(job);
}

void Connection::flush() {
    WriterJob job;
    submit(&job);
}

void Connection::submit(WriterJob* job) {
    if (!job->ownedByWriter && !job->sql.empty()) job->runsAlone = runsOutsideTransaction(job->sql);
    const bool queuedWrite = job->ownedByWriter && !job->sql.empty();
    std::unique_lock<std::mutex> guard(m_queueMutex);
    if (queuedWrite && m_writerRunning && !onWriterThread()) {
        // A writer that falls behind holds up the writers rather than
        // letting the queue grow without bound.
        m_room.wait(guard, [this] { return m_queuedWrites < QUEUE_LIMIT || !m_writerRunning; });
    }
    if (!m_writerRunning || onWriterThread()) {
        // Without a writer, and for the writer's own calls (from an
        // after-commit action), the job runs here and now.
        guard.unlock();
        std::vector<WriterJob*> jobs{job};
        bool settled = true;
        {
            NRV::LockGuard lock(m_lock);
            if (!job->sql.empty()) runJob(*job);
            settled = m_db == nullptr || sqlite3_get_autocommit(m_db) != 0;
        }
        finishJobs(jobs, settled);
        return;
    }
    if (queuedWrite) ++m_queuedWrites;
    m_queue.push_back(job);
    // A busy writer comes back for the queue by itself.
    if (m_writerIdle) m_queued.notify_one();
    if (!job->ownedByWriter) job->done.wait(guard, [job] { return job->finished; });
}

void Connection::runWriter() {
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(m_queueMutex);
            m_writerIdle = true;
            m_queued.wait(guard, [this] { return !m_queue.empty() || !m_writerRunning; });
            m_writerIdle = false;
            if (m_queue.empty()) return;
        }
        bool settled = true;
        std::vector<WriterJob*> jobs = runBatch(settled);
        finishJobs(jobs, settled);
    }
}

std::vector<WriterJob*> Connection::runBatch(bool& settled) {
    std::vector<WriterJob*> jobs;
    NRV::LockGuard lock(m_lock);
    bool began = false;
    const auto commit = [this, &began] {
        began = false;
        if (sqlite3_exec(m_db, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK) return;
        logError(sqlite3_errmsg(m_db));
        sqlite3_exec(m_db, "ROLLBACK;", nullptr, nullptr, nullptr);
    };
    const auto start = std::chrono::steady_clock::now();
    while (jobs.size() < BATCH_JOBS && std::chrono::steady_clock::now() - start < BATCH_MILLIS) {
        WriterJob* job = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_queueMutex);
            if (m_queue.empty()) break;
            job = m_queue.front();
            m_queue.pop_front();
            if (job->ownedByWriter && !job->sql.empty()) --m_queuedWrites;
        }
        if (job->sql.empty()) {
            jobs.push_back(job);
            continue;
        }
        if (job->runsAlone) {
            if (began) commit();
        } else if (!began && m_db != nullptr && sqlite3_get_autocommit(m_db) != 0) {
            // Statements inside a transaction that a caller opened run in
            // it; otherwise the batch gets one of its own.
            began = sqlite3_exec(m_db, "BEGIN;", nullptr, nullptr, nullptr) == SQLITE_OK;
            if (!began) logError(sqlite3_errmsg(m_db));
        }
        runJob(*job);
        if (!job->ownedByWriter && !job->runsAlone && job->readOnly) {
            // Its caller takes the job back now, so the batch forgets it.
            std::lock_guard<std::mutex> guard(m_queueMutex);
            job->finished = true;
            job->done.notify_one();
        } else {
            jobs.push_back(job);
        }
        if (began && sqlite3_get_autocommit(m_db) != 0) {
            // Some failures (a full disk, no memory) roll the whole
            // transaction back: the writes before it in this batch are gone.
            NRV_LOG_ERROR("SQL error: [%s] %s", "a failed statement rolled back its batch", "on first call");
            began = false;
        }
    }
    if (began) commit();
    // Actions wait while a transaction that a caller opened is still open.
    settled = m_db == nullptr || sqlite3_get_autocommit(m_db) != 0;
    return jobs;
}

void Connection::runJob(WriterJob& job) {
    job.ok = execute(job.client, job.sql, job.parameters, job.keepRows, job.readOnly);
    if (job.ok && job.wantsRowId) job.rowId = sqlite3_last_insert_rowid(m_db);
    if (!job.ok && !job.failureMessage.empty()) NRV_LOG_ERROR("%s", job.failureMessage.c_str());
}

void Connection::finishJobs(std::vector<WriterJob*>& jobs, bool settled) {
    std::vector<std::function<void()>> actions;
    {
        std::lock_guard<std::mutex> guard(m_queueMutex);
        for (WriterJob* job : jobs) {
            if (job->action) m_heldActions.push_back(std::move(job->action));
        }
        if (settled) actions.swap(m_heldActions);
    }
    for (const std::function<void()>& action : actions) {
        try {
            action();
        } catch (const std::exception& exception) {
            NRV_LOG_ERROR("Database after-commit action failed: %s", exception.what());
        }
    }
    {
        std::lock_guard<std::mutex> guard(m_queueMutex);
        // Each caller is woken on its own job, under the lock: it cannot
        // take the job back (and end it) before the wake-up is given.
        for (WriterJob* job : jobs) {
            if (job->ownedByWriter) {
                delete job;
            } else {
                job->finished = true;
                job->done.notify_one();
            }
        }
    }
    // Writers held up by a full queue go on once per batch, not per job.
    m_room.notify_all();
}

}  // namespace SqlDb
