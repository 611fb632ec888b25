#pragma once
// For tests that run the built program as a process: the names it looks up are answered by the
// tests' own resolver (tests/support/resolver), so nothing it does leaves the machine.
#include <QProcessEnvironment>
#include <filesystem>
#include <string>

namespace mwtest {

// What to add to a program's environment so that its name lookups follow `table` ("name=address"
// or "name=stall", comma-separated; any other name is not found). With `log`, each name looked up
// is appended to that file as its lookup starts. With `webPort`, what the program sends to port
// 80 of 127.0.0.1 goes to that port.
inline QProcessEnvironment ResolvedBy(const std::string& table, const std::filesystem::path& log = {},
                                      int webPort = 0) {
    QProcessEnvironment env;
    env.insert("LD_PRELOAD", MS_TEST_RESOLVER);
    env.insert("MS_TEST_HOSTS", QString::fromStdString(table));
    if (!log.empty()) env.insert("MS_TEST_HOSTS_LOG", QString::fromStdString(log.string()));
    if (webPort) env.insert("MS_TEST_WEB_PORT", QString::number(webPort));
    // A sanitized build would otherwise refuse a library loaded ahead of its runtime.
    const QString asan = qEnvironmentVariable("ASAN_OPTIONS");
    env.insert("ASAN_OPTIONS", (asan.isEmpty() ? QString() : asan + ":") + "verify_asan_link_order=0");
    return env;
}

}  // namespace mwtest
