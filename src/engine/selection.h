// The selection rules: whether the copier copies a file offered by a walk,
// a list entry or the DeferredQueue.
#pragma once

#include <string>

namespace engine {

// True when the file is to be copied under the chosen operation: its
// attribute (hidden, system, archive), its date against the since-date, or
// for Retrieve Updated files its date and time against the target's copy.
// Leaves in engineState.currentAttribute the attribute the copier gives the
// target. The path is a full path ("C:\DIR\NAME"), possibly with a version
// suffix ("[3]").
bool isEligible(const std::string& path);

}  // namespace engine
