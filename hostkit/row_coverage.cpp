#include "hostkit/row_coverage.h"

#include <algorithm>

namespace hostkit {

void RowCoverage::Reset(int32_t rows) {
    rows_.clear();
    rows_.resize(size_t(std::max(rows, 0)));
}

void RowCoverage::Cover(int32_t y, int32_t left, int32_t right) {
    if (right <= left) return;
    std::vector<Span> &spans = rows_[size_t(y)];
    // The first span that touches or follows [left, right); every span up to the first one that
    // starts beyond `right` merges with it.
    auto first = std::lower_bound(spans.begin(), spans.end(), left,
                                  [](const Span &span, int32_t x) { return span.right < x; });
    auto last = first;
    for (; last != spans.end() && last->left <= right; ++last) {
        left = std::min(left, last->left);
        right = std::max(right, last->right);
    }
    if (first == last) {
        spans.insert(first, Span{left, right});
        return;
    }
    *first = Span{left, right};
    spans.erase(first + 1, last);
}

}  // namespace hostkit
