// The process-wide signal dispositions that the program and the probe set first thing, before
// any thread or child process exists.
#pragma once

namespace shell {

// Ignores SIGXFSZ: by default a write past the file-size limit (ulimit -f) ends the process.
// Ignored, such a write fails with EFBIG, which every writer reports as an error answer after
// removing its temporary file, and the process goes on.
void set_up_process_signals();

}  // namespace shell
