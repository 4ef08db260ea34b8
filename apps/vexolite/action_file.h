// Recorded actions: the descriptor the filter wrote at Finish, kept as JSON of our own so that
// it can be replayed later, read and edited by hand.
//
//   { "format": "vexolite-action", "version": 1,
//     "settings": [ { "key": "Intn", "type": "UntF", "unit": "#Prc", "value": 50 }, ... ] }
//
// The settings keep the descriptor's order. Types: "bool" (value true/false), "long" (integer),
// "doub" (number), "UntF" (number with a "unit"), "enum" (integer with an "enumeration" type).
#pragma once

#include <string>

#include "hostkit/script_descriptor.h"

enum class ActionFileStatus {
    kOk,
    kUnreadable,  // the file could not be opened or read
    kInvalid,     // not an action file of this version
};

// The action as text (ends with a newline).
std::string ActionText(const hostkit::ScriptDescriptor &descriptor);
// Writes the action file through a temporary file; an existing file stays unless it succeeds.
bool WriteActionFile(const std::string &path, const hostkit::ScriptDescriptor &descriptor,
                     std::string &error);
// Reads an action file; on failure `error` says in one line what is wrong.
ActionFileStatus ReadActionFile(const std::string &path, hostkit::ScriptDescriptor &descriptor,
                                std::string &error);
// Parses the text of an action file (`path` only names it in messages).
ActionFileStatus ParseActionText(const std::string &path, const std::string &text,
                                 hostkit::ScriptDescriptor &descriptor, std::string &error);
