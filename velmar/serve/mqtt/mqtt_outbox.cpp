/*
 * Keeps MQTT messages awaiting the broker in a folder so they outlive a restart. Each message has
 * a rising index; segment files named after their first index hold checksummed records, a head
 * file names the first index still due and the dropped count, and a lock file keeps a second
 * process out. open checks the folder and load rebuilds the queue. push appends; acknowledge and
 * advance move the head and delete used-up segments. flush writes out the buffer and the head
 * file, and sync also syncs the segment data.
 */
#include "mqtt_outbox.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace velmar::serve::mqtt {

namespace {

constexpr unsigned char kMagic = 0xA5;
// A record is this header followed by topic and payload: byte 0 the magic, byte 1 retained in bit
// 0 and QoS in bits 1-2, bytes 2-3 the topic length, 4-7 the payload length, 8-11 the checksum,
// all little-endian.
constexpr std::size_t kRecordHeader = 12;
// A segment is closed at this many messages, so used-up files can be deleted while later ones
// stay.
constexpr uint64_t kSegmentMessages = 65536;
constexpr uint32_t kMaxPayload = 256u * 1024 * 1024;  // MQTT's own limit
constexpr const char* kHeadName = "head";
constexpr const char* kHeadTemp = "head.tmp";
constexpr const char* kLockName = "lock";
constexpr const char* kSegmentSuffix = ".seg";

std::string systemWords(int error) { return std::strerror(error); }

void putLittle(unsigned char* at, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint64_t getLittle(const unsigned char* at, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= uint64_t(at[i]) << (8 * i);
    return value;
}

// FNV-1a, 32 bits: enough to tell a record cut short or overwritten from a whole one.
uint32_t checksum(uint32_t hash, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 16777619u;
    return hash;
}

uint32_t recordChecksum(const unsigned char* header, std::string_view topic, std::string_view payload) {
    // Header bytes 1 to 7, so flags and lengths are covered but not the magic or the checksum
    // itself.
    uint32_t hash = checksum(2166136261u, header + 1, 7);
    hash = checksum(hash, topic.data(), topic.size());
    return checksum(hash, payload.data(), payload.size());
}

// Creates `folder` and its missing parents, each mode 0700.
bool makeFolders(const std::filesystem::path& folder, std::string& error) {
    std::filesystem::path at;
    // For /a/b it tries /, /a and /a/b; an existing part counts as done, and the umask still
    // applies to the mode.
    for (const auto& part : folder) {
        at /= part;
        if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST) {
            error = at.string() + ": " + systemWords(errno);
            return false;
        }
    }
    return true;
}

// The messages of one segment file, up to the first record that is cut short or damaged.
std::vector<OutboxMessage> readSegment(const std::string& path) {
    std::vector<OutboxMessage> messages;
    std::ifstream in(path, std::ios::binary);
    std::array<unsigned char, kRecordHeader> header{};
    // A missing file reads as empty. A bad magic, QoS or length, too few bytes, or a wrong
    // checksum ends the reading, and records after it are ignored.
    while (in.read(reinterpret_cast<char*>(header.data()), header.size())) {
        const auto topicSize = static_cast<std::size_t>(getLittle(&header[2], 2));
        const auto payloadSize = static_cast<uint32_t>(getLittle(&header[4], 4));
        if (header[0] != kMagic || payloadSize > kMaxPayload || (header[1] >> 1) > 2) break;
        OutboxMessage m;
        m.topic.resize(topicSize);
        m.payload.resize(payloadSize);
        if (!in.read(m.topic.data(), std::streamsize(topicSize)) ||
            !in.read(m.payload.data(), std::streamsize(payloadSize)))
            break;
        if (recordChecksum(header.data(), m.topic, m.payload) != uint32_t(getLittle(&header[8], 4))) break;
        m.retained = (header[1] & 1) != 0;
        m.qos = header[1] >> 1;
        messages.push_back(std::move(m));
    }
    return messages;
}

}  // namespace

std::string defaultOutboxFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // XDG_STATE_HOME counts only when absolute; with neither variable set, the empty result makes
    // open fail.
    if (state != nullptr && state[0] == '/') return std::string(state) + "/velmar/mqtt-outbox";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return std::string(home) + "/.local/state/velmar/mqtt-outbox";
    return {};
}

// A limit of 0 becomes 1, so push always has an oldest entry to drop when full.
Outbox::Outbox(std::string folder, std::size_t limit) : folder_(std::move(folder)), limit_(std::max<std::size_t>(limit, 1)) {}

Outbox::~Outbox() {
    std::string ignored;
    flush(ignored);
    if (writing_ != nullptr) std::fclose(writing_);
    if (lock_ >= 0) ::close(lock_);
}

std::unique_ptr<Outbox> Outbox::open(const std::string& folder, std::size_t limit, std::string& error) {
    if (folder.empty()) {
        error = "no outbox folder: set XDG_STATE_HOME or HOME, or give --mqtt-outbox";
        return nullptr;
    }
    struct stat st {};
    // lstat is used, so a symbolic link is seen and refused rather than followed. A missing folder
    // is created with its parents and looked at again.
    if (::lstat(folder.c_str(), &st) != 0) {
        if (errno != ENOENT || !makeFolders(folder, error)) {
            if (error.empty()) error = folder + ": " + systemWords(errno);
            return nullptr;
        }
        if (::lstat(folder.c_str(), &st) != 0) {
            error = folder + ": " + systemWords(errno);
            return nullptr;
        }
    }
    if (S_ISLNK(st.st_mode)) {
        error = folder + " is a symbolic link: the outbox must be a folder of its own";
        return nullptr;
    }
    if (!S_ISDIR(st.st_mode)) {
        error = folder + " is not a folder";
        return nullptr;
    }
    if (st.st_uid != ::geteuid()) {
        error = folder + " belongs to another user";
        return nullptr;
    }
    // A 0755 folder is refused with "(mode 0755)" in the message.
    if ((st.st_mode & 0077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
        error = folder + " is open to others (mode " + mode + "): it must be 0700";
        return nullptr;
    }
    std::unique_ptr<Outbox> outbox(new Outbox(folder, limit));
    if (!outbox->load(error)) return nullptr;
    return outbox;
}

std::string Outbox::segmentPath(uint64_t first) const {
    char name[32];
    // Twenty padded digits hold any uint64_t and sort names in index order: 65536 gives
    // 00000000000000065536.seg.
    std::snprintf(name, sizeof name, "%020llu", static_cast<unsigned long long>(first));
    return folder_ + "/" + name + kSegmentSuffix;
}

bool Outbox::load(std::string& error) {
    const std::string lockPath = folder_ + "/" + kLockName;
    lock_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_ < 0) {
        error = lockPath + ": " + systemWords(errno);
        return false;
    }
    // The lock is taken without waiting, so a second serve on the folder fails at once; it lasts
    // while lock_ stays open.
    if (::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
        error = folder_ + " is the outbox of another running velmar serve";
        return false;
    }

    std::vector<uint64_t> firsts;
    std::error_code ec;
    for (const auto& item : std::filesystem::directory_iterator(folder_, ec)) {
        const std::string name = item.path().filename().string();
        // Only twenty digits followed by .seg count; head, lock and head.tmp are passed over.
        if (name.size() != 20 + std::strlen(kSegmentSuffix) || !name.ends_with(kSegmentSuffix)) continue;
        if (name.find_first_not_of("0123456789") != 20) continue;
        firsts.push_back(std::strtoull(name.c_str(), nullptr, 10));
    }
    if (ec) {
        error = folder_ + ": " + ec.message();
        return false;
    }
    std::sort(firsts.begin(), firsts.end());

    // The head file: "head N\ndropped D\n". Without one, every message on disk is still due.
    uint64_t head = firsts.empty() ? 0 : firsts.front();
    {
        std::ifstream in(folder_ + "/" + kHeadName);
        std::string word1, word2;
        uint64_t h = 0, d = 0;
        // A missing or malformed head file keeps the defaults above.
        if (in >> word1 >> h >> word2 >> d && word1 == "head" && word2 == "dropped") {
            head = h;
            dropped_ = d;
        }
    }

    // What is still due, renumbered after everything on disk, written again in one new
    // segment; the old ones go once the head names the new one. A crash meanwhile leaves
    // both, and the messages are sent twice, never lost.
    uint64_t next = head;
    // Example: head 10 and segment 0 with 15 readable records keep indices 10 to 14 and set next
    // to 15, so those five are renumbered 15 to 19.
    for (const uint64_t first : firsts) {
        std::vector<OutboxMessage> messages = readSegment(segmentPath(first));
        for (std::size_t i = 0; i < messages.size(); ++i)
            if (first + i >= head) entries_.push_back(Entry{std::move(messages[i]), false});
        next = std::max(next, first + messages.size());
        // Keeps next above every old segment's first index, even for one whose first record is
        // damaged, so the renumbered indices never equal an old file's first index and the new
        // file is not among those unlinked below.
        next = std::max(next, first + 1);
    }
    while (entries_.size() > limit_) {
        entries_.pop_front();
        ++dropped_;
    }
    head_ = next;
    std::deque<Entry> due;
    due.swap(entries_);
    if (!due.empty()) {
        if (!startSegment(error)) return false;
        for (Entry& e : due) push(std::move(e.message));
        // The new segment reaches the disk before the head file names it.
        if (!sync(error)) return false;
    }
    if (!writeHead(error)) return false;
    for (const uint64_t first : firsts)
        if (::unlink(segmentPath(first).c_str()) != 0 && errno != ENOENT) {
            error = segmentPath(first) + ": " + systemWords(errno);
            return false;
        }
    return true;
}

bool Outbox::startSegment(std::string& error) {
    if (writing_ != nullptr) std::fclose(writing_);
    writing_ = nullptr;
    const std::string path = segmentPath(end());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) writing_ = ::fdopen(fd, "wb");
    if (writing_ == nullptr) {
        // errno is saved before close can change it; success below clears writeFailed_, so push
        // retries after a failure.
        writeError_ = errno;
        error = path + ": " + systemWords(writeError_);
        if (fd >= 0) ::close(fd);
        writeFailed_ = true;
        return false;
    }
    segments_.push_back(Segment{end(), end()});
    writeFailed_ = false;
    return true;
}

void Outbox::push(OutboxMessage message) {
    // When full, the oldest entry goes even if unacknowledged and is counted in dropped_; advance
    // then also passes any acknowledged entries behind it.
    if (entries_.size() >= limit_) {
        entries_.pop_front();
        ++head_;
        ++dropped_;
        advance();
    }
    // A new file is started when none is open, when the last write failed, or when this one is
    // full; failures surface at the next flush.
    if (writing_ == nullptr || writeFailed_ || segments_.back().end - segments_.back().first >= kSegmentMessages) {
        std::string ignored;  // flush() tells
        startSegment(ignored);
    }
    if (writing_ != nullptr && !writeFailed_) {
        std::array<unsigned char, kRecordHeader> header{};
        // Lengths are capped to their fields and QoS is clamped so readSegment accepts the record;
        // retained with QoS 1 gives flags 3.
        const std::size_t topicSize = std::min<std::size_t>(message.topic.size(), 0xFFFF);
        const std::size_t payloadSize = std::min<std::size_t>(message.payload.size(), kMaxPayload);
        header[0] = kMagic;
        header[1] = static_cast<unsigned char>((message.retained ? 1 : 0) | (std::clamp(message.qos, 0, 2) << 1));
        putLittle(&header[2], topicSize, 2);
        putLittle(&header[4], payloadSize, 4);
        const std::string_view topic(message.topic.data(), topicSize);
        const std::string_view payload(message.payload.data(), payloadSize);
        putLittle(&header[8], recordChecksum(header.data(), topic, payload), 4);
        if (std::fwrite(header.data(), 1, header.size(), writing_) != header.size() ||
            std::fwrite(topic.data(), 1, topic.size(), writing_) != topic.size() ||
            std::fwrite(payload.data(), 1, payload.size(), writing_) != payload.size()) {
            writeFailed_ = true;
            writeError_ = errno;
        }
    }
    // The entry is kept in memory even if the write failed, so it can still be delivered during
    // this run.
    entries_.push_back(Entry{std::move(message), false});
    if (!segments_.empty()) segments_.back().end = end();
}

void Outbox::acknowledge(uint64_t index) {
    // Late or repeated indices are ignored. Out-of-order ones only mark: with 5, 6 and 7 waiting,
    // acknowledging 6 moves nothing, then acknowledging 5 moves the head to 7.
    if (index < head_ || index >= end()) return;
    entries_[index - head_].acknowledged = true;
    advance();
}

void Outbox::advance() {
    while (!entries_.empty() && entries_.front().acknowledged) {
        entries_.pop_front();
        ++head_;
    }
    // The last segment, still being written to, always stays; unlink errors are ignored, and the
    // head file catches up at the next flush.
    while (segments_.size() > 1 && segments_.front().end <= head_) {
        ::unlink(segmentPath(segments_.front().first).c_str());
        segments_.pop_front();
    }
}

bool Outbox::writeHead(std::string& error) {
    const std::string temp = folder_ + "/" + kHeadTemp;
    const std::string text = "head " + std::to_string(head_) + "\ndropped " + std::to_string(dropped_) + "\n";
    // The head is written to head.tmp and renamed over head, so a crash leaves the old or the new
    // file, never a partial one.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = temp + ": " + systemWords(errno);
        return false;
    }
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    const int writeError = errno;
    ::close(fd);
    if (!written) {
        error = temp + ": " + systemWords(writeError);
        return false;
    }
    if (::rename(temp.c_str(), (folder_ + "/" + kHeadName).c_str()) != 0) {
        error = temp + ": " + systemWords(errno);
        return false;
    }
    writtenHead_ = head_;
    writtenDropped_ = dropped_;
    return true;
}

bool Outbox::flush(std::string& error) {
    // A write failure stays reported until push starts a new segment.
    if (writing_ != nullptr && std::fflush(writing_) != 0) {
        writeFailed_ = true;
        writeError_ = errno;
    }
    if (writeFailed_) {
        error = folder_ + ": the outbox cannot be written: " + systemWords(writeError_);
        return false;
    }
    if (head_ != writtenHead_ || dropped_ != writtenDropped_) return writeHead(error);
    return true;
}

bool Outbox::sync(std::string& error) {
    if (!flush(error)) return false;
    if (writing_ != nullptr && ::fdatasync(::fileno(writing_)) != 0) {
        error = folder_ + ": the outbox cannot be synced: " + systemWords(errno);
        return false;
    }
    return true;
}

}  // namespace velmar::serve::mqtt
