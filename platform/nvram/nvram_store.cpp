// The NVRAM store stand-in.
//
// The working copy is an append-only log of "S key=value" / "U key" lines,
// shared by every process through a file.  Each call takes a flock on a lock
// file beside it (shared for reads, exclusive for writes), catches up with the
// lines other processes appended since its last look, and answers from an
// in-process map.  A crashed writer can only leave an unterminated last line;
// readers ignore it and the next writer cuts it off before appending.  When the
// log holds many overwritten lines a writer rewrites it compacted and renames
// it into place; other processes notice the new inode and reload.
//
// A flock belongs to the open file description, which fork() shares: a child
// using its parent's descriptors would hold the parent's lock and see its
// siblings' exclusive locks succeed beside its own.  So the store remembers
// the process that opened its files; a forked child (told by pthread_atfork,
// and by its pid before every lock) drops the inherited descriptors and opens
// its own.  Every descriptor closes on exec.
//
// Commit writes the live map aside, flushes it and renames it over the
// committed store, so a crash leaves either the old or the new store.  A
// missing working copy (a power cycle) starts again from the committed store.

#include "nvram.h"
#include "nvram_admin.h"
#include "nvram_format.h"

#include "cam_path.h"
#include "fd_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <signal.h>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

const char kWorkingDir[] = "/tmp/nvram";
const char kWorkingFile[] = "/tmp/nvram/working.db";
const char kLockFile[] = "/tmp/nvram/working.lock";
const char kCommittedDir[] = "/data/nvram";
const char kCommittedFile[] = "/data/nvram/nvram.db";

// Values handed out by nvram_safe_get stay readable for a while after they are
// replaced: the old strings are parked here before being freed.
const size_t kRetiredKept = 4096;
// Changed values a commit rewrites in the last store's text; more, and it is written anew.
const size_t kPatchedMax = 64;

// The two variables the store reads on every call, CAM_ROOT and
// NVRAM_TRACE, read again only when the environment changed.  setenv,
// putenv and unsetenv put a new string in a variable's slot, move the
// slots or change their number, so the same array holding the same string
// pointers has the same values: one pass over the pointers, with no string
// read, tells.  (Only a string given to putenv and then written over in
// place goes unseen.)  Kept by the Store, under its mutex.
class EnvView {
public:
    // True when the values below may have changed since the last call.
    bool refresh()
    {
        char **env = environ;
        if (env == env_ && env) {
            size_t i = 0;
            while (i < seen_.size() && env[i] == seen_[i])
                i++;
            if (i == seen_.size() && !env[i])
                return false;
        }
        env_ = env;
        seen_.clear();
        for (size_t i = 0; env && env[i]; i++)
            seen_.push_back(env[i]);
        root_ = cam_root();
        trace_ = getenv("NVRAM_TRACE");
        return true;
    }
    const char *root() const { return root_; }
    const char *trace() const { return trace_; }

private:
    char **env_ = nullptr;
    std::vector<const char *> seen_;
    const char *root_ = "";
    const char *trace_ = nullptr;
};

using KeyMap = std::unordered_map<std::string, std::unique_ptr<std::string>>;

class Store {
public:
    Store();
    char *get(const char *name, bool emptyWhenMissing);
    int set(const char *name, const char *value);
    int unset(const char *name);
    int commit();
    int revert();
    int foreach (void (*fn)(const char *, const char *, void *), void *arg);
    int loadFile(const char *path, bool overwrite);

private:
    class Lock;
    bool usePaths();
    bool openLock();
    void closeFiles();
    bool ownFiles();
    static void beforeFork();
    static void afterForkParent();
    static void afterForkChild();
    bool catchUp(bool exclusive);
    bool initFromCommitted();
    bool answerFromCommitted();
    bool appendLines(const std::string &lines, const std::vector<std::pair<std::string, const char *>> &changes);
    void apply(const std::string &key, const char *value);
    void reloadAll(int fd);
    void reloadFrom(const std::string &data);
    void consume(const char *data, size_t len);
    void maybeCompact();
    using Entry = KeyMap::value_type;
    static bool byKey(const Entry *a, const Entry *b) { return a->first < b->first; }
    static std::string linesOf(const std::vector<const Entry *> &entries);
    const std::string &storeText();
    bool writeFile(const std::string &path, bool durable);
    void trace(const char *op, const char *key, const char *value);
    // Called with the lock held after catching up: this process is current.
    void noteCurrent()
    {
        if (seq_)
            seenSeq_ = __atomic_load_n(seq_, __ATOMIC_SEQ_CST);
    }

    std::mutex mu_;
    EnvView env_;
    std::string root_;  // the camera root the paths below were resolved under
    std::string working_, lock_, committed_;
    pid_t owner_ = 0;  // the process that opened the descriptors below
    int lockFd_ = -1;
    // Change counter shared through the mapped lock file: every exclusive
    // holder bumps it, so a reader whose last look saw the same value knows
    // nothing changed without a system call.
    uint32_t *seq_ = nullptr;
    uint32_t seenSeq_ = ~0u;
    int dataFd_ = -1;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    off_t consumed_ = 0;          // bytes of the log already applied (up to a newline)
    size_t lines_ = 0;            // lines in the log, to decide on compaction
    bool noWorkingCopy_ = false;  // said once that gets answer from the committed store
    KeyMap map_;
    // The entries of map_ in key order, for writing the store out; sorted
    // again only after a key was added or removed (a changed value keeps its
    // entry, and entries stay in place while the map grows).
    std::vector<const decltype(map_)::value_type *> sorted_;
    bool sortedStale_ = true;
    // The committed store's text as the last commit built it, where each
    // entry's line of `sorted_` starts (and its end), and the entries whose
    // values changed since: a commit rewrites only their lines while
    // `sorted_` holds.  Kept between commits, so each writes into memory
    // already mapped.
    std::string text_;
    std::vector<size_t> lineStart_;
    std::vector<const decltype(map_)::value_type *> changed_;
    bool textValid_ = false;
    std::deque<std::unique_ptr<std::string>> retired_;
    std::string lookup_;
};

class Store::Lock {
public:
    Lock(int fd, int how, uint32_t *seq) : fd_(fd), seq_(seq)
    {
        ok_ = flockRetry(how);
        if (ok_ && how == LOCK_EX)
            bump();
    }
    ~Lock()
    {
        if (ok_)
            flock(fd_, LOCK_UN);
    }
    bool ok() const { return ok_; }
    bool upgrade()
    {
        ok_ = flockRetry(LOCK_EX);
        if (ok_)
            bump();
        return ok_;
    }

private:
    bool flockRetry(int how)
    {
        while (flock(fd_, how) != 0) {
            if (errno != EINTR)
                return false;
        }
        return true;
    }
    void bump()
    {
        if (seq_)
            __atomic_add_fetch(seq_, 1, __ATOMIC_SEQ_CST);
    }
    int fd_;
    uint32_t *seq_;
    bool ok_;
};

// Never destroyed: its fork handlers and late callers at exit may still use it.
Store &store()
{
    static Store *s = new Store;
    return *s;
}

Store::Store() { pthread_atfork(beforeFork, afterForkParent, afterForkChild); }

// No call is half-way through the store while another thread forks: the child
// starts with a consistent view and no lock held.
void Store::beforeFork() { store().mu_.lock(); }
void Store::afterForkParent() { store().mu_.unlock(); }
void Store::afterForkChild()
{
    Store &s = store();
    s.closeFiles();
    s.mu_.unlock();
}

bool mkdirs(const std::string &dir)
{
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = dir.find('/', pos + 1);
        partial = dir.substr(0, pos);
        if (!partial.empty() && mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

bool readAll(int fd, off_t from, std::string &out)
{
    char buf[65536];
    for (;;) {
        ssize_t n = pread(fd, buf, sizeof buf, from);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        out.append(buf, static_cast<size_t>(n));
        from += n;
    }
}

// Writes content[from, to) over the file, skipping the pages that already
// hold the same bytes; a run of changed pages goes out in one write.
bool writeChanged(int fd, const std::string &content, size_t from, size_t to)
{
    constexpr size_t kPage = 4096, kChunk = 16 * kPage;
    char held[kChunk];
    size_t runStart = from, at = from;  // [runStart, at) differs and is not yet written
    auto flush = [&] {
        for (size_t done = runStart; done < at;) {
            ssize_t n = pwrite(fd, content.data() + done, at - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    };
    while (at < to) {
        // The file's bytes from `at`, to the end of the chunk or of the file.
        size_t want = std::min(kChunk - at % kChunk, to - at), have = 0;
        while (have < want) {
            ssize_t n = pread(fd, held + have, want - have, static_cast<off_t>(at + have));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false;
            if (n == 0)
                break;
            have += static_cast<size_t>(n);
        }
        for (size_t end = at + want; at < end;) {
            size_t len = std::min(kPage - at % kPage, end - at), off = at - (end - want);
            bool same = off + len <= have && memcmp(content.data() + at, held + off, len) == 0;
            if (same) {
                if (!flush())
                    return false;
                runStart = at + len;
            }
            at += len;
        }
    }
    return flush();
}

// Makes the file hold exactly `content`, writing only the pages that differ.
bool rewriteInPlace(int fd, const std::string &content)
{
    struct stat st;
    return fstat(fd, &st) == 0 && writeChanged(fd, content, 0, content.size()) &&
           (st.st_size <= static_cast<off_t>(content.size()) || ftruncate(fd, static_cast<off_t>(content.size())) == 0);
}

}  // namespace

// Resolves the store's files under the current camera root; a change of root
// (tests switch it) starts the process's view afresh.  Every call runs this,
// so the usual case (the environment unchanged) reads no variable, compares
// no text and builds no path.
bool Store::usePaths()
{
    if (!env_.refresh() && lockFd_ >= 0)
        return true;
    const char *root = env_.root();
    if (lockFd_ >= 0 && root_ == root)
        return true;
    std::string working = camPath(kWorkingFile);
    if (lockFd_ >= 0 && working == working_) {
        root_ = root;
        return true;
    }
    bool sameFiles = working == working_;
    closeFiles();
    root_ = root;
    if (!sameFiles) {
        map_.clear();
        sortedStale_ = true;
        working_ = working;
        lock_ = camPath(kLockFile);
        committed_ = camPath(kCommittedFile);
    }
    return openLock();
}

// Before every lock: a child forked without the fork handlers (a raw clone)
// still holds its parent's descriptors; it opens its own first.
bool Store::ownFiles()
{
    if (owner_ == getpid())
        return true;
    closeFiles();
    return openLock();
}

// Drops this process's descriptors and mapping; the next call opens its own
// and reloads the working copy (keeping the strings of unchanged values).
void Store::closeFiles()
{
    if (lockFd_ >= 0)
        close(lockFd_);
    if (seq_)
        munmap(seq_, sizeof(uint32_t));
    seq_ = nullptr;
    seenSeq_ = ~0u;
    if (dataFd_ >= 0)
        close(dataFd_);
    lockFd_ = dataFd_ = -1;
    ino_ = 0;
    dev_ = 0;
    consumed_ = 0;
    lines_ = 0;
    owner_ = 0;
}

bool Store::openLock()
{
    if (!mkdirs(camPath(kWorkingDir))) {
        fprintf(stderr, "nvram: cannot create %s: %s\n", camPath(kWorkingDir).c_str(), strerror(errno));
        return false;
    }
    lockFd_ = open(lock_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lockFd_ < 0) {
        fprintf(stderr, "nvram: cannot open %s: %s\n", lock_.c_str(), strerror(errno));
        return false;
    }
    owner_ = getpid();
    // Without the mapping every get checks the working file instead.
    struct stat st;
    if (fstat(lockFd_, &st) == 0 &&
        (st.st_size >= static_cast<off_t>(sizeof(uint32_t)) || ftruncate(lockFd_, sizeof(uint32_t)) == 0)) {
        void *map = mmap(nullptr, sizeof(uint32_t), PROT_READ | PROT_WRITE, MAP_SHARED, lockFd_, 0);
        if (map != MAP_FAILED)
            seq_ = static_cast<uint32_t *>(map);
    }
    return true;
}

void Store::apply(const std::string &key, const char *value)
{
    auto it = map_.find(key);
    if (it == map_.end()) {
        if (value) {
            map_.emplace(key, std::make_unique<std::string>(value));
            sortedStale_ = true;
        }
        return;
    }
    if (value && *it->second == value)
        return;
    retired_.push_back(std::move(it->second));
    if (retired_.size() > kRetiredKept)
        retired_.pop_front();
    if (value) {
        it->second = std::make_unique<std::string>(value);
        if (textValid_ && !sortedStale_) {
            if (changed_.size() < kPatchedMax)
                changed_.push_back(&*it);
            else
                textValid_ = false;
        }
    } else {
        map_.erase(it);
        sortedStale_ = true;
    }
}

// Applies the complete lines of data; stops before an unterminated tail.
void Store::consume(const char *data, size_t len)
{
    size_t pos = 0;
    std::string key, value;
    while (pos < len) {
        const char *nl = static_cast<const char *>(memchr(data + pos, '\n', len - pos));
        if (!nl)
            break;
        size_t lineLen = static_cast<size_t>(nl - (data + pos));
        NvramRecord rec;
        if (nvram_parse_line(data + pos, lineLen, rec)) {
            apply(rec.key, rec.isSet ? rec.value.c_str() : nullptr);
        }
        pos += lineLen + 1;
        consumed_ += static_cast<off_t>(lineLen + 1);
        lines_++;
    }
}

void Store::reloadAll(int fd)
{
    std::string data;
    readAll(fd, 0, data);
    reloadFrom(data);
}

void Store::reloadFrom(const std::string &data)
{
    // Keep the strings of unchanged values, so pointers handed out stay valid.
    KeyMap old;
    old.swap(map_);
    sortedStale_ = true;
    consumed_ = 0;
    lines_ = 0;
    consume(data.data(), data.size());
    for (auto &entry : old) {
        auto it = map_.find(entry.first);
        if (it != map_.end() && *it->second == *entry.second)
            it->second = std::move(entry.second);
        else {
            retired_.push_back(std::move(entry.second));
            if (retired_.size() > kRetiredKept)
                retired_.pop_front();
        }
    }
}

// Creates the working copy from the committed store (caller holds the lock exclusively).
bool Store::initFromCommitted()
{
    std::string content;
    int cfd = open(committed_.c_str(), O_RDONLY | O_CLOEXEC);
    if (cfd >= 0) {
        readAll(cfd, 0, content);
        close(cfd);
        // Only complete lines count; the header line is skipped by the parser.
        size_t end = content.rfind('\n');
        content.resize(end == std::string::npos ? 0 : end + 1);
    }
    std::string tmp = working_ + ".new";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && fd_write_all(fd, content.data(), content.size());
    int err = errno;
    if (fd >= 0 && close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && rename(tmp.c_str(), working_.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        // A partial copy (a full RAM disk) is never left behind.
        unlink(tmp.c_str());
        if (!noWorkingCopy_)
            fprintf(stderr,
                    "nvram: cannot create the working copy %s: %s; gets answer from the committed store, "
                    "changes fail\n",
                    working_.c_str(), strerror(err));
        noWorkingCopy_ = true;
        return false;
    }
    noWorkingCopy_ = false;
    return true;
}

// No working copy exists and none can be made: the committed store answers
// reads, as the working copy would have started from it.  Every later call
// tries to make the working copy again.
bool Store::answerFromCommitted()
{
    struct stat st;
    if (!noWorkingCopy_ || stat(working_.c_str(), &st) == 0)
        return false;
    std::string content;
    int cfd = open(committed_.c_str(), O_RDONLY | O_CLOEXEC);
    if (cfd >= 0) {
        readAll(cfd, 0, content);
        close(cfd);
    }
    if (dataFd_ >= 0)
        close(dataFd_);
    dataFd_ = -1;
    ino_ = 0;
    dev_ = 0;
    reloadFrom(content);
    return true;
}

// Brings the in-process map up to date with the shared working copy.
// The caller holds the lock (shared or exclusive, as `exclusive` says).
bool Store::catchUp(bool exclusive)
{
    struct stat st;
    if (stat(working_.c_str(), &st) != 0) {
        if (errno != ENOENT || !exclusive)
            return false;
        if (!initFromCommitted() || stat(working_.c_str(), &st) != 0)
            return false;
    }
    if (dataFd_ < 0 || st.st_ino != ino_ || st.st_dev != dev_) {
        if (dataFd_ >= 0)
            close(dataFd_);
        dataFd_ = open(working_.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
        if (dataFd_ < 0)
            return false;
        fstat(dataFd_, &st);
        ino_ = st.st_ino;
        dev_ = st.st_dev;
        reloadAll(dataFd_);
        return true;
    }
    if (st.st_size > consumed_) {
        std::string data;
        readAll(dataFd_, consumed_, data);
        consume(data.data(), data.size());
    }
    return true;
}

char *Store::get(const char *name, bool emptyWhenMissing)
{
    static char empty[1] = "";
    if (!name)
        return emptyWhenMissing ? empty : nullptr;
    std::lock_guard<std::mutex> guard(mu_);
    if (!usePaths())
        return emptyWhenMissing ? empty : nullptr;
    trace("get", name, nullptr);
    // Fast path: nothing was appended or replaced since this process last looked.
    bool current;
    if (seq_) {
        current = dataFd_ >= 0 && __atomic_load_n(seq_, __ATOMIC_SEQ_CST) == seenSeq_;
    } else {
        struct stat st;
        current = dataFd_ >= 0 && stat(working_.c_str(), &st) == 0 && st.st_ino == ino_ && st.st_dev == dev_ &&
                  st.st_size == consumed_;
    }
    if (!current) {
        if (!ownFiles())
            return emptyWhenMissing ? empty : nullptr;
        Lock lock(lockFd_, LOCK_SH, seq_);
        if (!lock.ok())
            return emptyWhenMissing ? empty : nullptr;
        if (!catchUp(false)) {
            // No working copy yet: create it from the committed store.
            if (!lock.upgrade() || (!catchUp(true) && !answerFromCommitted()))
                return emptyWhenMissing ? empty : nullptr;
        }
        noteCurrent();
    }
    lookup_.assign(name);  // reuses its buffer: no allocation per get
    auto it = map_.find(lookup_);
    if (it == map_.end())
        return emptyWhenMissing ? empty : nullptr;
    return const_cast<char *>(it->second->c_str());
}

// Appends whole lines under the exclusive lock and applies them locally.
bool Store::appendLines(const std::string &lines, const std::vector<std::pair<std::string, const char *>> &changes)
{
    if (!ownFiles())
        return false;
    Lock lock(lockFd_, LOCK_EX, seq_);
    if (!lock.ok() || !catchUp(true))
        return false;
    struct stat st;
    // A writer that died mid-line left an unterminated tail: cut it off.
    if (fstat(dataFd_, &st) == 0 && st.st_size > consumed_ && ftruncate(dataFd_, consumed_) != 0)
        return false;
    if (!fd_write_all(dataFd_, lines.data(), lines.size())) {
        fprintf(stderr, "nvram: cannot write %s: %s\n", working_.c_str(), strerror(errno));
        if (ftruncate(dataFd_, consumed_) != 0) {
            // The unterminated tail is ignored by readers and cut by the next writer.
        }
        return false;
    }
    consumed_ += static_cast<off_t>(lines.size());
    for (const auto &change : changes) {
        apply(change.first, change.second);
        lines_++;
    }
    maybeCompact();
    noteCurrent();
    return true;
}

int Store::set(const char *name, const char *value)
{
    if (!value)
        value = "";
    std::string why = "no key";
    if (!name || !nvram_valid_key(name, why) || !nvram_valid_value(value, why)) {
        fprintf(stderr, "nvram_set: refused: %s\n", why.c_str());
        return -1;
    }
    // Test hook: writes of one named key fail, as a full or broken store would.
    const char *failKey = getenv("NVRAM_TEST_FAIL_KEY");
    if (failKey && strcmp(failKey, name) == 0) {
        fprintf(stderr, "nvram_set: %s: write failed (injected)\n", name);
        return -1;
    }
    std::lock_guard<std::mutex> guard(mu_);
    if (!usePaths())
        return -1;
    trace("set", name, value);
    std::string line = nvram_format_set(name, value);
    return appendLines(line, {{name, value}}) ? 0 : -1;
}

int Store::unset(const char *name)
{
    std::string why = "no key";
    if (!name || !nvram_valid_key(name, why)) {
        fprintf(stderr, "nvram_unset: refused: %s\n", why.c_str());
        return -1;
    }
    std::lock_guard<std::mutex> guard(mu_);
    if (!usePaths())
        return -1;
    trace("unset", name, nullptr);
    return appendLines(nvram_format_unset(name), {{name, nullptr}}) ? 0 : -1;
}

// The lines of the entries, in their order.
std::string Store::linesOf(const std::vector<const Entry *> &entries)
{
    std::string text;
    text.reserve(entries.size() * 64);
    for (const Entry *entry : entries)
        nvram_append_set(text, entry->first, *entry->second);
    return text;
}

// The committed store's text for the live map (`sorted_` up to date): the
// last one with the changed entries' lines replaced, or written anew.
const std::string &Store::storeText()
{
    if (textValid_) {
        std::string line;
        for (const Entry *entry : changed_) {
            auto at = std::lower_bound(sorted_.begin(), sorted_.end(), entry, byKey);
            if (at == sorted_.end() || *at != entry) {
                textValid_ = false;  // cannot happen while `sorted_` holds; write it anew
                break;
            }
            const size_t i = static_cast<size_t>(at - sorted_.begin());
            line.clear();
            nvram_append_set(line, entry->first, *entry->second);
            const size_t start = lineStart_[i], len = lineStart_[i + 1] - start;
            text_.replace(start, len, line);
            if (line.size() != len)
                for (size_t j = i + 1; j < lineStart_.size(); j++)
                    lineStart_[j] = lineStart_[j] + line.size() - len;
        }
    }
    changed_.clear();
    if (!textValid_) {
        text_.clear();
        text_ += kNvramHeader;
        text_ += '\n';
        lineStart_.clear();
        lineStart_.reserve(sorted_.size() + 1);
        for (const Entry *entry : sorted_) {
            lineStart_.push_back(text_.size());
            nvram_append_set(text_, entry->first, *entry->second);
        }
        lineStart_.push_back(text_.size());
        textValid_ = true;
    }
    return text_;
}

// Writes the live map, sorted, to `path` through a file aside and a rename.
// Durable: the file aside is flushed before it takes the name (swapped with
// the old store), and the folder after, so a crash leaves either the old or
// the new store.
bool Store::writeFile(const std::string &path, bool durable)
{
    if (sortedStale_) {
        sorted_.clear();
        sorted_.reserve(map_.size());
        for (const auto &entry : map_)
            sorted_.push_back(&entry);
        std::sort(sorted_.begin(), sorted_.end(), byKey);
        sortedStale_ = false;
        textValid_ = false;
    }
    std::string compacted;
    if (!durable)
        compacted = linesOf(sorted_);
    const std::string &content = durable ? storeText() : compacted;

    // The durable store's file aside is kept between commits (a copy of the
    // store) and rewritten in place, page by page, where it differs: the
    // flush then writes the changed pages only, and swapping it with the
    // store frees nothing.  The working copy's is a new file each time, whose
    // new inode tells other processes to reload.
    std::string tmp = path + ".tmp";
    int fd = open(tmp.c_str(), (durable ? O_RDWR : O_WRONLY | O_TRUNC) | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok;
    const char *stall = durable ? getenv("NVRAM_TEST_STALL_COMMIT") : nullptr;
    if (stall && *stall) {
        // Test hook: stop half-way through writing the new store, so a test can
        // kill the process in the middle of a commit.
        size_t half = content.size() / 2;
        ok = writeChanged(fd, content, 0, half);
        fsync(fd);
        raise(SIGSTOP);
        ok = ok && rewriteInPlace(fd, content);
    } else if (durable) {
        ok = rewriteInPlace(fd, content);
    } else {
        ok = fd_write_all(fd, content.data(), content.size());
    }
    if (ok && durable)
        ok = fdatasync(fd) == 0;
    ok = (close(fd) == 0) && ok;
    bool swapped = false;
    if (ok && durable) {
        // The old store becomes the file aside; with no store yet, or where
        // the swap is refused (a file system, an emulator or a system-call
        // filter without it), the plain rename does.
        swapped = renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0;
        ok = swapped || rename(tmp.c_str(), path.c_str()) == 0;
    } else if (ok) {
        ok = rename(tmp.c_str(), path.c_str()) == 0;
    }
    if (!ok) {
        unlink(tmp.c_str());
        return false;
    }
    if (durable) {
        std::string dir = path.substr(0, path.rfind('/'));
        int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            fsync(dfd);
            close(dfd);
        }
    }
    if (swapped) {
        // The file aside now holds the store before, values since changed
        // (passwords among them) included: it is made the new store's copy,
        // in its changed pages, or removed.
        fd = open(tmp.c_str(), O_RDWR | O_CLOEXEC);
        bool copied = fd >= 0 && rewriteInPlace(fd, content);
        if (fd >= 0)
            copied = close(fd) == 0 && copied;
        if (!copied)
            unlink(tmp.c_str());
    }
    return true;
}

void Store::maybeCompact()
{
    if (lines_ < 1024 || lines_ < 2 * map_.size())
        return;
    if (!writeFile(working_, false))
        return;
    // Our own view follows the new file at once.
    struct stat st;
    if (dataFd_ >= 0)
        close(dataFd_);
    dataFd_ = open(working_.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (dataFd_ >= 0 && fstat(dataFd_, &st) == 0) {
        ino_ = st.st_ino;
        dev_ = st.st_dev;
        consumed_ = st.st_size;
        lines_ = map_.size();
    } else {
        ino_ = 0;
    }
}

int Store::commit()
{
    std::lock_guard<std::mutex> guard(mu_);
    if (!usePaths())
        return -1;
    trace("commit", "", nullptr);
    if (!ownFiles())
        return -1;
    Lock lock(lockFd_, LOCK_EX, seq_);
    if (!lock.ok() || !catchUp(true))
        return -1;
    if (!mkdirs(camPath(kCommittedDir)) || !writeFile(committed_, true)) {
        fprintf(stderr, "nvram_commit2: cannot write %s: %s\n", committed_.c_str(), strerror(errno));
        return -1;
    }
    return 0;
}

int Store::revert()
{
    std::lock_guard<std::mutex> guard(mu_);
    if (!usePaths() || !ownFiles())
        return -1;
    Lock lock(lockFd_, LOCK_EX, seq_);
    if (!lock.ok())
        return -1;
    if (unlink(working_.c_str()) != 0 && errno != ENOENT)
        return -1;
    return catchUp(true) ? 0 : -1;
}

int Store::foreach (void (*fn)(const char *, const char *, void *), void *arg)
{
    std::map<std::string, std::string> sorted;
    {
        std::lock_guard<std::mutex> guard(mu_);
        if (!usePaths() || !ownFiles())
            return -1;
        Lock lock(lockFd_, LOCK_EX, seq_);
        if (!lock.ok() || (!catchUp(true) && !answerFromCommitted()))
            return -1;
        for (const auto &entry : map_)
            sorted.emplace(entry.first, *entry.second);
    }
    // The callback runs on a copy with nothing held: it may use the store, or fork.
    for (const auto &entry : sorted)
        fn(entry.first.c_str(), entry.second.c_str(), arg);
    return static_cast<int>(sorted.size());
}

int Store::loadFile(const char *path, bool overwrite)
{
    FILE *f = fopen(path, "re");
    if (!f) {
        fprintf(stderr, "nvram: cannot open %s: %s\n", path, strerror(errno));
        return -1;
    }
    // Check every line first: a bad file sets nothing.
    std::vector<std::pair<std::string, std::string>> entries;
    char *line = nullptr;
    size_t cap = 0;
    ssize_t len;
    int lineNo = 0;
    bool bad = false;
    while ((len = getline(&line, &cap, f)) >= 0) {
        lineNo++;
        std::string text(line, static_cast<size_t>(len));
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        size_t first = text.find_first_not_of(" \t");
        if (first == std::string::npos || text[first] == '#')
            continue;
        size_t eq = text.find('=');
        std::string why;
        if (eq == std::string::npos) {
            why = "no '=' in the line";
        } else {
            std::string key = text.substr(0, eq), value = text.substr(eq + 1);
            if (nvram_valid_key(key, why) && nvram_valid_value(value, why)) {
                entries.emplace_back(key, value);
                continue;
            }
        }
        fprintf(stderr, "nvram: %s:%d: %s\n", path, lineNo, why.c_str());
        bad = true;
        break;
    }
    free(line);
    fclose(f);
    if (bad)
        return -1;

    std::lock_guard<std::mutex> guard(mu_);
    if (!usePaths() || !ownFiles())
        return -1;
    std::string lines;
    std::vector<std::pair<std::string, const char *>> changes;
    {
        Lock lock(lockFd_, LOCK_EX, seq_);
        if (!lock.ok() || !catchUp(true))
            return -1;
    }
    for (const auto &entry : entries) {
        if (!overwrite && map_.count(entry.first))
            continue;
        lines += nvram_format_set(entry.first, entry.second);
        changes.emplace_back(entry.first, entry.second.c_str());
    }
    if (changes.empty())
        return 0;
    // One append: the whole file lands, or nothing of it does.
    return appendLines(lines, changes) ? static_cast<int>(changes.size()) : -1;
}

void Store::trace(const char *op, const char *key, const char *value)
{
    const char *path = env_.trace();  // as of this call's usePaths()
    if (!path || !*path)
        return;
    std::string line = std::string(op) + " " + key + (value ? "=" + nvram_escape(value) : "") + "\n";
    int fd = open(camPath(path).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        fd_write_all(fd, line.data(), line.size());
        close(fd);
    }
}

extern "C" {

char *nvram_safe_get(const char *name) { return store().get(name, false); }
char *nvram_get(const char *name) { return store().get(name, true); }
int nvram_set(const char *name, const char *value) { return store().set(name, value); }
int nvram_commit2(void) { return store().commit(); }
int nvram_unset(const char *name) { return store().unset(name); }
int nvram_foreach(void (*fn)(const char *, const char *, void *), void *arg) { return store().foreach (fn, arg); }
int nvram_load_file(const char *path, int overwrite) { return store().loadFile(path, overwrite != 0); }
int nvram_revert(void) { return store().revert(); }

}  // extern "C"
