#pragma once

namespace tarvo {

void showusage();

// The whole command: returns its exit status.
int run(int argc, char** argv);

}  // namespace tarvo
