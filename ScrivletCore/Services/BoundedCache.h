#pragma once

// A memory cache for providers that keep what they made (typeset formulas,
// highlighted code): bounded by its number of entries and by the sum of the costs
// the caller gives them, it drops the least recently used entries first. Safe on
// any thread; values are returned by copy, so they should be cheap to copy
// (implicitly shared Qt values).

#include <QtGlobal>

#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace scrivlet {

template <typename Key, typename Value, typename Hash = std::hash<Key>>
class BoundedCache {
public:
    // Limits below 1 are taken as 1.
    BoundedCache(qsizetype countLimit, qsizetype totalCostLimit)
        : countLimit_(qMax<qsizetype>(1, countLimit)), totalCostLimit_(qMax<qsizetype>(1, totalCostLimit)) {}
    BoundedCache(const BoundedCache&) = delete;
    BoundedCache& operator=(const BoundedCache&) = delete;

    // The value under `key`, which then counts as the most recently used.
    std::optional<Value> find(const Key& key) {
        std::lock_guard lock(mutex_);
        const auto found = index_.find(key);
        if (found == index_.end())
            return std::nullopt;
        order_.splice(order_.begin(), order_, found->second);
        return found->second->value;
    }

    bool contains(const Key& key) const {
        std::lock_guard lock(mutex_);
        return index_.contains(key);
    }

    // Keeps `value` under `key`, replacing what was there, then drops the least
    // recently used entries until both limits hold. An entry whose own cost passes
    // the cost limit is not kept (and removes an earlier value under its key).
    void insert(const Key& key, Value value, qsizetype cost = 1) {
        std::lock_guard lock(mutex_);
        removeLocked(key);
        cost = qMax<qsizetype>(0, cost);
        if (cost > totalCostLimit_)
            return;
        order_.push_front(Entry{key, std::move(value), cost});
        index_.emplace(key, order_.begin());
        totalCost_ += cost;
        while (qsizetype(order_.size()) > countLimit_ || totalCost_ > totalCostLimit_)
            removeLocked(order_.back().key);
    }

    // Whether a key kept satisfies `predicate`, asked of each without touching
    // the order: lets a caller whose key is dear to hash see first whether a
    // look-up could find anything.
    template <typename Predicate>
    bool anyKey(Predicate predicate) const {
        std::lock_guard lock(mutex_);
        for (const Entry& entry : order_) {
            if (predicate(entry.key))
                return true;
        }
        return false;
    }

    void remove(const Key& key) {
        std::lock_guard lock(mutex_);
        removeLocked(key);
    }

    void clear() {
        std::lock_guard lock(mutex_);
        index_.clear();
        order_.clear();
        totalCost_ = 0;
    }

    qsizetype count() const {
        std::lock_guard lock(mutex_);
        return qsizetype(order_.size());
    }

    qsizetype totalCost() const {
        std::lock_guard lock(mutex_);
        return totalCost_;
    }

    qsizetype countLimit() const { return countLimit_; }
    qsizetype totalCostLimit() const { return totalCostLimit_; }

private:
    struct Entry {
        Key key;
        Value value;
        qsizetype cost;
    };

    void removeLocked(const Key& key) {
        const auto found = index_.find(key);
        if (found == index_.end())
            return;
        totalCost_ -= found->second->cost;
        const auto position = found->second;
        index_.erase(found);
        order_.erase(position);
    }

    const qsizetype countLimit_;
    const qsizetype totalCostLimit_;
    mutable std::mutex mutex_;
    std::list<Entry> order_;  // most recently used first
    std::unordered_map<Key, typename std::list<Entry>::iterator, Hash> index_;
    qsizetype totalCost_ = 0;
};

}  // namespace scrivlet
