/*
 * Hands the whole test run to a systemd guest named after kalmet.
 */
#include "test_support/systemd_guest.h"

int main(int argc, char** argv) { return test_support::runInSystemdGuest(argc, argv, "kalmet"); }
