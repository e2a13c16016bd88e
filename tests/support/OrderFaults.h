// Reads a log of interposed calls for what broke the order of durability.
#ifndef VORN_TESTS_SUPPORT_ORDERFAULTS_H
#define VORN_TESTS_SUPPORT_ORDERFAULTS_H

#include "tests/support/Interposed.h"

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

// What in a recorded run broke the order of durability: a pass begun on a
// file before its previous pass was flushed, a rename before the flush after
// the file's last pass, a removal before the flush after its rename, a
// removal never flushed, or a pass made durable by syncfs alone (which may
// leave it in the device's cache) without a member's fdatasync before the
// next step. The engine renames and removes one batch on a second thread
// while it writes the next: a thread's flush counts only for what that
// thread wrote, renamed and removed.
std::vector<std::string> OrderFaults(const std::vector<Call>& calls);

// How many of `calls` are of one of `kinds`.
std::size_t Count(const std::vector<Call>& calls, std::initializer_list<Call::Kind> kinds);

#endif // VORN_TESTS_SUPPORT_ORDERFAULTS_H
