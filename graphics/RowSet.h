#pragma once
// A set of a picture's rows, as sorted, disjoint runs.

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace vardolin {

// The rows of a picture that a load writes: every row, or sorted, disjoint runs [first, last) of
// them. Rows outside it are never written nor read: their pixels are undefined.
class TRowSet {
public:
    using TRun = std::pair<int64_t, int64_t>;

    // every row
    TRowSet() = default;
    // the rows of `ranges`, in any order and overlapping, that lie in [0, height)
    TRowSet(const std::vector<TRun>& ranges, int64_t height) : all_(false)
    {
        for (auto [first, last] : ranges) {
            first = std::max<int64_t>(first, 0);
            last = std::min<int64_t>(last, height);
            if (first < last)
                runs_.emplace_back(first, last);
        }
        std::sort(runs_.begin(), runs_.end());
        std::vector<TRun> merged;
        for (const TRun& r : runs_) {
            if (!merged.empty() && r.first <= merged.back().second)
                merged.back().second = std::max(merged.back().second, r.second);
            else
                merged.push_back(r);
        }
        runs_ = std::move(merged);
    }

    bool All() const { return all_; }
    bool operator==(const TRowSet&) const = default;
    // the runs; none for every row
    const std::vector<TRun>& Runs() const { return runs_; }
    // rows of a picture `height` rows tall
    uint64_t Count(int64_t height) const
    {
        if (all_)
            return uint64_t(std::max<int64_t>(height, 0));
        uint64_t rows = 0;
        for (auto [first, last] : runs_)
            rows += uint64_t(last - first);
        return rows;
    }
    bool Contains(int64_t y) const
    {
        const TRun run = From(y);
        return run.first == y;
    }
    // the part from y on of the first run that ends after y; {INT64_MAX, INT64_MAX} when none does
    TRun From(int64_t y) const
    {
        if (all_)
            return {y, INT64_MAX};
        auto it = std::upper_bound(runs_.begin(), runs_.end(), y, [](int64_t v, const TRun& r) { return v < r.second; });
        if (it == runs_.end())
            return {INT64_MAX, INT64_MAX};
        return {std::max(it->first, y), it->second};
    }

private:
    bool all_ = true;
    std::vector<TRun> runs_;
};

}  // namespace vardolin
