/*
 * Serves a scripted web page and collects what that page reports back. page() puts the test's
 * script between two fixed halves of HTML; once loaded, the script can call report(), whose fetch
 * returns to handle() and ends up in m_reports. The behaviour field decides whether a page request
 * gets the page, a dropped connection or a very late answer, while reports are taken in each of
 * these modes.
 */
#include "FakeBannerHost.h"

namespace {

// A banner page in the service's look: a heading, a line of text and a button, so that a
// picture of the window shows a page and not an empty frame.
constexpr char kPageStart[] = R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<link rel="icon" href="data:,">
<title>Marrowvane offer</title>
<style>
  html, body { margin: 0; height: 100%; font-family: sans-serif; }
  body { background: linear-gradient(160deg, #123a5c, #1f7a8c); color: #fff;
         display: flex; flex-direction: column; align-items: center; justify-content: center; }
  h1 { font-size: 28px; margin: 0 0 12px; }
  p { font-size: 15px; margin: 0 0 24px; opacity: 0.9; }
  button { font-size: 16px; padding: 10px 28px; border: 0; border-radius: 6px;
           background: #f5b700; color: #123a5c; }
</style>
</head>
<body>
<h1>Go further with Marrowvane</h1>
<p>Every location, every device, one plan.</p>
<button id="upgrade" type="button">See the plans</button>
<script>
function send(func, params, callback) {
  var call = {func: func};
  if (params !== undefined) call.params = params;
  if (callback !== undefined) call.callback = callback;
  window.webkit.messageHandlers.processCommand.postMessage(JSON.stringify(call));
}
function report(text) {
  fetch('/html/report?text=' + encodeURIComponent(text), {cache: 'no-store'});
}
var banner = { received: function (value) { report('received:' + value); } };
window.addEventListener('load', function () {
)html";

// Closes the load listener that the last line of kPageStart opens, so the test's script is the
// body of that function.
constexpr char kPageEnd[] = R"html(
});
</script>
</body>
</html>
)html";

}  // namespace

// The script goes in unescaped, so a literal closing script tag within it would end the element
// early.
QByteArray FakeBannerHost::page() const {
    return QByteArray(kPageStart) + script.toUtf8() + QByteArray(kPageEnd);
}

std::optional<FakeReply> FakeBannerHost::handle(const FakeRequest &request) {
    // Other methods are left to the next host, even on the two paths known here.
    if (request.method != "GET") return std::nullopt;
    if (request.path == reportPath()) {
        // A report without "text" is kept as an empty string, so the number of entries still
        // equals the number of reports.
        m_reports << request.queryValue(QStringLiteral("text")).value_or(QString());
        return FakeReply::empty(204);
    }
    if (request.path != pagePath()) return std::nullopt;
    switch (behaviour) {
        case Behaviour::refused:
            return FakeReply::dropped();
        case Behaviour::stalled:
            // The reply is complete but held back for 3600 seconds, an hour, which leaves the page
            // loading for that time.
            return FakeReply::text(200, page(), "text/html; charset=utf-8").after(3600);
        case Behaviour::page:
            break;
    }
    // Without no-store a browser could show a cached page after the test has changed the script.
    return FakeReply::text(200, page(), "text/html; charset=utf-8")
        .withHeader("Cache-Control", "no-store");
}
