// The context-help table: which manual page answers a help request for a control in a control
// set (1 main controls, 2 and 3 the effect editor). Searched in order; the first row whose
// identifier and one of whose contexts match wins.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int32_t HELPMODE_TOPIC = 0;  // open the topic page; no other mode exists

struct ContextHelpRow {
    int32_t displayMode;
    int32_t contexts[4];  // control sets; unused slots hold 0
    uint32_t controlId;
    const char *topic;
};

const ContextHelpRow *ContextHelpRows();
size_t ContextHelpRowCount();
// The row for a control in a control set, or nullptr.
const ContextHelpRow *FindContextHelpRow(const ContextHelpRow *rows, size_t count, uint32_t controlId,
                                         int32_t controlSet);
