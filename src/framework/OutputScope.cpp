#include "framework/OutputScope.h"
#include "platform/LocalNames.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace zintu {
namespace {

thread_local OutputPolicy t_policy;

}  // namespace

void OutputJournal::add(const QString& path, bool isDirectory) {
    QMutexLocker lock(&m_lock);
    m_entries.append({path, isDirectory});
}

void OutputJournal::removeAll() {
    QList<Entry> entries;
    {
        QMutexLocker lock(&m_lock);
        entries.swap(m_entries);
    }
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        // By the bytes of every name, so that a folder holding names that are not UTF-8 goes whole.
        removeTree(it->path);
    }
}

namespace {

// The lane of an input whose key no other input shares: it never waits, nor does anyone for it.
constexpr size_t kAlone = std::numeric_limits<size_t>::max();

}  // namespace

NamingTurns::NamingTurns(const QStringList& keys)
    : m_laneOf(size_t(keys.size()), kAlone),
      m_placeInLane(size_t(keys.size())),
      m_done(size_t(keys.size()), 0) {
    // Most inputs of a batch have a stem of their own in their folder: only keys that come again
    // get a lane, so that those files neither take the lock nor hold a lane's list.
    std::unordered_map<QString, qsizetype> firstWith;
    firstWith.reserve(size_t(keys.size()));
    std::unordered_map<QString, size_t> lanes;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const auto [first, isNew] = firstWith.try_emplace(keys[i], i);
        if (isNew) continue;
        const auto [it, newLane] = lanes.try_emplace(keys[i], m_lanes.size());
        if (newLane) {
            m_lanes.emplace_back();
            m_laneOf[size_t(first->second)] = it->second;
            m_placeInLane[size_t(first->second)] = 0;
            m_lanes.back().members.push_back(first->second);
        }
        Lane& lane = m_lanes[it->second];
        m_laneOf[size_t(i)] = it->second;
        m_placeInLane[size_t(i)] = lane.members.size();
        lane.members.push_back(i);
    }
}

void NamingTurns::await(qsizetype input) {
    if (m_laneOf[size_t(input)] == kAlone) return;
    std::unique_lock lock(m_lock);
    const Lane& lane = m_lanes[m_laneOf[size_t(input)]];
    m_passed.wait(lock, [&] { return lane.firstUnpassed >= m_placeInLane[size_t(input)]; });
}

void NamingTurns::pass(qsizetype input) {
    if (m_laneOf[size_t(input)] == kAlone) return;
    {
        std::lock_guard lock(m_lock);
        if (std::exchange(m_done[size_t(input)], 1)) return;
        Lane& lane = m_lanes[m_laneOf[size_t(input)]];
        while (lane.firstUnpassed < lane.members.size() && m_done[size_t(lane.members[lane.firstUnpassed])])
            ++lane.firstUnpassed;
    }
    m_passed.notify_all();
}

mode_t OutputPolicy::allowedModes(bool isDirectory) const {
    // A folder needs x to be entered wherever it may be read.
    return isDirectory ? permissionCeiling | ((permissionCeiling & 0444) >> 2) : permissionCeiling;
}

OutputScope::OutputScope(OutputPolicy policy) : m_previous(std::move(t_policy)) {
    t_policy = std::move(policy);
}

OutputScope::~OutputScope() { t_policy = std::move(m_previous); }

const OutputPolicy& OutputScope::current() { return t_policy; }

mode_t permissionCeilingFor(const InputList& inputs) {
    mode_t ceiling = 0777;
    for (const InputFile& input : inputs) {
        if (input.status.known()) {
            ceiling &= input.status.mode & 0777;
            continue;
        }
        struct stat st;
        if (::stat(QFile::encodeName(input.path()).constData(), &st) == 0) ceiling &= st.st_mode & 0777;
    }
    return ceiling | 0600;
}

mode_t processUmask() {
    // umask(2) can only be read by setting it, which would race with other threads creating files;
    // the kernel reports it in /proc instead. Read each time: it is cheap and may change.
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned value = 0;
        bool found = false;
        while (std::fgets(line, sizeof line, status)) {
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                found = true;
                break;
            }
        }
        std::fclose(status);
        if (found) return mode_t(value & 0777);
    }
    // Unknown: the narrowest, so that nothing ends up wider than the person allows.
    return 077;
}

}  // namespace zintu
