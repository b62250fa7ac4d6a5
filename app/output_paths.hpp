// The checks on a job's output paths, made before the job reads anything: no
// output may be the input or another output of the same job, and none may name
// something a writer must never replace.
#pragma once

#include "form_checks.hpp"

namespace gts_app {

// Throws FormError for the first output path (HTML, PNG, GPX, summary JSON, in this order) that
// can't be written, is the input, or is an earlier output. Two paths are the same
// file when the system says so for files that exist (same device and inode, hard
// links and symbolic links included), and otherwise when their absolute forms,
// with "." and ".." and existing links resolved, are equal.
void check_output_paths(const JobSettings& job);

}  // namespace gts_app
