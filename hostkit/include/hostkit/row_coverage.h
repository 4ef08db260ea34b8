// Which samples of the session's working copy the filter's output has written. The working copy
// starts out uninitialised; for each document row it keeps the column ranges written with every
// plane, sorted and merged. A filter that writes every plane of every tile leaves one range per
// row, so the bookkeeping costs a few comparisons a tile row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hostkit {

class RowCoverage {
public:
    // Nothing written yet in any of `rows` rows.
    void Reset(int32_t rows);
    // Columns [left, right) of row y now hold valid samples in every plane.
    void Cover(int32_t y, int32_t left, int32_t right);

    // Calls gap(from, to) for every unwritten column range of row y inside [left, right), left
    // to right.
    template <typename GapFn>
    void ForEachGap(int32_t y, int32_t left, int32_t right, GapFn &&gap) const {
        int32_t x = left;
        for (const Span &span : rows_[size_t(y)]) {
            if (span.right <= x) continue;
            if (span.left >= right) break;
            if (span.left > x) gap(x, span.left);
            x = span.right;
            if (x >= right) return;
        }
        if (x < right) gap(x, right);
    }

private:
    struct Span {
        int32_t left, right;
    };
    std::vector<std::vector<Span>> rows_;
};

}  // namespace hostkit
