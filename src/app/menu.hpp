#pragma once
// The application menu: the shell's default menu bar with the File menu rebuilt as About,
// separator, Bug Report, separator, Quit; and the handler of chosen items (Bug Report opens the
// feedback address in the default browser).

#include <functional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "platform/app_handle.hpp"
#include "platform/opener.hpp"
#include "shell/menu.hpp"

namespace vornak::program {

// The feedback page: our contact page, with the query the support desk expects.
inline constexpr std::string_view bug_report_url =
    "https://support.vornak.example/contact.php?direct=1&sku=VORNAK-GIF&subject=&priority=1&dept=28&email=&message="
    "VornakApp_Feedback%0A%0A%0A%0A%0A";

inline constexpr std::string_view bug_report_id = "bug_report";

// The About information of the File menu's About item: name and version, nothing else.
shell::AboutInfo about_info();

Result<shell::Menu> build_app_menu(const AppHandle& app);

// Opens an address in the default browser without waiting for it: an opener that cannot be
// started is the returned error; one that was started and then failed calls `failed` later, on a
// thread of its own, with the error text.
using OpenFailure = vornak::OpenFailure;
using UrlOpener = std::function<Result<void>(const AppHandle& app, const std::string& url, OpenFailure failed)>;
// The platform's opener (platform/opener.hpp) with the address as its one argument, started and
// watched from a thread of its own: an exit status other than 0 (or a signal) is its failure,
// "{opener} exited with status 3: {its standard error}" (the words only when it wrote any, its
// lines joined by "; ").
Result<void> open_in_browser(const AppHandle& app, const std::string& url, OpenFailure failed);

void handle_menu_event(const AppHandle& app, const shell::MenuEvent& event);
void handle_menu_event(const AppHandle& app, const shell::MenuEvent& event, const UrlOpener& opener);

}  // namespace vornak::program
