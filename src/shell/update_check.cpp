#include "shell/update_check.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <thread>

#include <asio/async_result.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "shell/async_command_task.h"
#include "shell/https_fetch.h"
#include "shell/minisign_signature.h"
#include "shell/signed_release.h"
#include "shell/update_install.h"
#include "shell/update_manifest.h"
#include "webshell/core/plain_text.h"

namespace shell {
namespace {

struct UpdateCheck {
  std::string product_name;
  std::string current_version_text;
  SemanticVersion current_version;
  std::string endpoint;
  std::string public_key;
  std::function<void(const std::filesystem::path&)> restart;
};

// A manifest is a few hundred bytes; release notes may make it longer, never a megabyte.
const FetchLimits manifest_limits{1u << 20, std::chrono::seconds(15), std::chrono::seconds(30),
                                  std::chrono::seconds(30)};
// The package is the program itself, a few tens of megabytes at most.
const FetchLimits package_limits{256u << 20, std::chrono::seconds(15), std::chrono::minutes(15),
                                 std::chrono::seconds(60)};

void notice(const std::string& text) {
  std::fprintf(stderr, "tallyhall: update check: %s\n", webshell::trace_line(text).c_str());
  std::fflush(stderr);
}

void report(webshell::Shell& shell, const char* status, const std::string& text) {
  notice(text);
  nlohmann::json payload = {{"status", status}};
  if (std::string_view(status) == "ERROR") payload["error"] = text;
  shell.emit(update_status_event, payload);
}

// Suspends the task until `start` calls the function that it is given, from any thread, with
// the result; the task then goes on on its own executor.
template <typename Result, typename Start>
asio::awaitable<Result> wait_for_callback(Start start) {
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(Result)>(
      [start = std::move(start)](auto handler) mutable {
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        start([shared](Result result) {
          auto executor = asio::get_associated_executor(*shared);
          asio::post(executor, [shared, result = std::move(result)]() mutable {
            std::move (*shared)(std::move(result));
          });
        });
      },
      asio::use_awaitable);
}

// Runs blocking work (a download, reading the package back) on a thread of its own, so that
// the check holds no worker of the pool while it waits on the network.
//
// Here and in the callers, what a co_await expression needs is made as a named value first:
// GCC 12 destroys some temporaries of a co_await expression twice.
template <typename Work>
asio::awaitable<std::string> off_the_pool(Work work) {
  auto start = [work = std::move(work)](auto done) mutable {
    std::thread([work = std::move(work), done = std::move(done)] { done(work()); }).detach();
  };
  co_return co_await wait_for_callback<std::string>(std::move(start));
}

// The shell's Yes/No question, waited for while the windows carry on.
asio::awaitable<bool> ask(webshell::Shell& shell, std::string title, std::string message) {
  auto start = [&](auto done) {
    shell.ask_yes_no(std::move(title), std::move(message), std::move(done));
  };
  co_return co_await wait_for_callback<bool>(std::move(start));
}

constexpr const char* restart_title = "Ready to Restart";
constexpr const char* restart_message =
    "The installation was successful, do you want to restart the application now?";
constexpr const char* restart_waits_message =
    "A timesheet is being submitted. The application will restart once it has been sent.";

std::string offer_title(const UpdateCheck& check) {
  return "A new version of " + check.product_name + " is available! ";
}

std::string offer_message(const UpdateCheck& check, const UpdateManifest& manifest) {
  return check.product_name + " " + manifest.version_text + " is now available -- you have " +
         check.current_version_text + ".\n\nWould you like to install it now?\n\nRelease Notes:\n" +
         manifest.notes;
}

// Downloads the package into a new file beside the program and checks its signature there,
// and that it was signed as the release `expected`; the file is removed again unless all of
// that works out and it is renamed over the program file.
std::string download_and_install(const PlatformRelease& release, const MinisignKey& key,
                                 const ExpectedRelease& expected,
                                 const std::filesystem::path& program) {
  // Checked before any file is made: a package only ever comes over HTTPS.
  if (HttpsAddress address = read_https_address(release.url); !address.error.empty())
    return "the package's " + address.error;
  StagedPackage staged;
  if (std::string error = stage_package(program, staged); !error.empty()) return error;
  bool unwritable = false;
  std::string error = https_fetch(release.url, package_limits, [&](std::string_view piece) {
    unwritable = !write_staged(staged, piece);
    return !unwritable;
  });
  if (unwritable) return staged.path.string() + " cannot be written";
  if (!error.empty()) return error;
  if (error = verify_release_package(key, release.signature, staged.fd, expected); !error.empty())
    return release.url + ": " + error;
  return install_package(staged, program);
}

asio::awaitable<void> run_update_check(webshell::Shell& shell, UpdateCheck check) {
  // What a download killed part-way left beside the program goes first, whatever comes of
  // this check.
  const std::optional<std::filesystem::path> program = running_program_file();
  if (program) remove_stale_staged_packages(*program);

  KeyRead key = read_minisign_public_key(check.public_key);
  if (!key.key) co_return report(shell, "ERROR", key.error);

  std::string manifest_text;
  auto fetch_manifest = [&] {
    return https_fetch(check.endpoint, manifest_limits, [&](std::string_view piece) {
      manifest_text.append(piece);
      return true;
    });
  };
  std::string fetch_error = co_await off_the_pool(fetch_manifest);
  if (!fetch_error.empty()) co_return report(shell, "ERROR", fetch_error);
  ManifestRead read = read_update_manifest(manifest_text);
  if (!read.manifest) co_return report(shell, "ERROR", check.endpoint + ": " + read.error);
  const UpdateManifest& manifest = *read.manifest;
  std::string platform = this_platform();
  auto release = manifest.platforms.find(platform);
  if (release == manifest.platforms.end())
    co_return report(shell, "ERROR", "the release offers no package for " + platform);
  if (compare_semantic_versions(manifest.version, check.current_version) <= 0)
    co_return report(shell, "UPTODATE",
                     "version " + check.current_version_text + " is up to date (the release is " +
                         manifest.version_text + ")");

  if (!program) co_return report(shell, "ERROR", "the program's own file cannot be found");
  if (std::string why = why_not_replaceable(*program); !why.empty())
    co_return report(shell, "ERROR",
                     "version " + manifest.version_text + " is not offered: " + why);

  std::string title = offer_title(check);
  std::string message = offer_message(check, manifest);
  bool accepted = co_await ask(shell, std::move(title), std::move(message));
  if (!accepted) {
    notice("version " + manifest.version_text + " was declined");
    co_return;
  }
  report(shell, "PENDING", "downloading version " + manifest.version_text);
  ExpectedRelease expected{manifest.version_text, check.current_version_text, check.current_version,
                           platform};
  auto install = [&] {
    return download_and_install(release->second, *key.key, expected, *program);
  };
  std::string install_error = co_await off_the_pool(install);
  if (!install_error.empty()) co_return report(shell, "ERROR", install_error);
  report(shell, "DONE",
         "version " + manifest.version_text + " is installed in " + program->string());

  std::string restart_question = restart_title;
  std::string restart_text = restart_message;
  bool restart = co_await ask(shell, std::move(restart_question), std::move(restart_text));
  if (!restart) {
    notice("the new version runs from the next start");
    co_return;
  }
  // A submission under way is not cut: the user is told, and the windows stay as they are
  // until it has ended, so that its prompt shows how it went. The end of the process would
  // wait for it as well, but with the windows already gone and nothing said.
  if (awaited_tasks_running()) {
    notice("the restart waits for the submission under way");
    std::string title = check.product_name;
    std::string text = restart_waits_message;
    shell.show_message(std::move(title), std::move(text));
    auto submissions_ended = [] {
      wait_for_awaited_tasks();
      return std::string();
    };
    co_await off_the_pool(submissions_ended);
  }
  // The main window closes as the user's own close request would close it, so that its page
  // asks about an unsaved sheet; prompts still open go with it. As it goes, the restart is
  // handed to the end of the process, which starts the new program once the process may end.
  std::string main_label = main_window_settings().label;
  shell.request_close(main_label, [program = *program, restart = check.restart](bool closed) {
    if (!closed)
      return notice("the main window stayed open, so the new version runs from the next start");
    restart(program);
  });
}

asio::awaitable<void> update_check_task(webshell::Shell& shell, UpdateCheck check) {
  try {
    co_await run_update_check(shell, std::move(check));
  } catch (const std::exception& e) {
    report(shell, "ERROR", e.what());
  }
}

}  // namespace

void start_update_check(webshell::Shell& shell, const EmbeddedConfig& config,
                        std::function<void(const std::filesystem::path&)> restart) {
  // The pool comes up now, with the check as its first task, whether or not the check runs.
  asio::thread_pool& pool = task_runtime();
  const UpdaterSettings& updater = config.updater;
  if (!updater.active || !updater.dialog || updater.endpoints.empty()) return;
  UpdateCheck check{config.product_name,       config.version_text, config.version,
                    updater.endpoints.front(), updater.public_key,  std::move(restart)};
  asio::co_spawn(pool, update_check_task(shell, std::move(check)), asio::detached);
}

}  // namespace shell
