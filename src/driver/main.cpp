/*
 * Passes the arguments to tarvo::run and returns its exit status.
 */
#include "driver/run.h"

int main(int argc, char** argv) { return tarvo::run(argc, argv); }
