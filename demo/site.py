#!/usr/bin/env python3
"""A stand-in school-meal website for trying the menu server on one machine.

It answers /vorn/food/2023/<day>/<how> with a meal page in the structure the server reads:
the menu of the day in a div inside a table row. The server reaches it through http_proxy, so
requests arrive in absolute form ("GET http://menu.school.example/vorn/food/2023/... HTTP/1.1");
the origin form works too, for a browser pointed at the site directly.

Usage: demo/site.py [--port N] [--host ADDR] [--delay S] [--quiet]   (default 127.0.0.1:8090)
"""

import argparse
import html
import sys
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PREFIX = "/vorn/food/2023/"

DAYS = ["monday", "tuesday", "wednesday", "thursday", "friday"]

# One week of menus: day -> meal kind -> lines of the menu.
WEEK = {
    "monday": {
        "lunch": ["Tomato soup with basil", "Spaghetti bolognese", "Green salad", "Apple crumble"],
        "vegetarian": ["Tomato soup with basil", "Spaghetti with lentil sauce", "Green salad",
                       "Apple crumble"],
    },
    "tuesday": {
        "lunch": ["Carrot and ginger soup", "Chicken curry with rice", "Cucumber raita",
                  "Fruit salad"],
        "vegetarian": ["Carrot and ginger soup", "Chickpea curry with rice", "Cucumber raita",
                       "Fruit salad"],
    },
    "wednesday": {
        "lunch": ["Minestrone", "Fish fingers, mashed potatoes & peas", "Yoghurt with honey"],
        "vegetarian": ["Minestrone", "Cheese & spinach pie, mashed potatoes & peas",
                       "Yoghurt with honey"],
    },
    "thursday": {
        "lunch": ["Pea soup", "Beef stew with dumplings", "Steamed carrots", "Chocolate pudding"],
        "vegetarian": ["Pea soup", "Mushroom stew with dumplings", "Steamed carrots",
                       "Chocolate pudding"],
    },
    "friday": {
        "lunch": ["Pumpkin soup", "Homemade pizza margherita", "Mixed salad", "Ice cream"],
        "vegetarian": ["Pumpkin soup", "Homemade pizza margherita", "Mixed salad", "Ice cream"],
    },
}


def page(title, rows):
    """A meal page: a heading, then a table whose rows hold the menu in a div."""
    body = "\n".join(
        f"    <tr><th>{html.escape(label)}</th><td><div class=\"menu\">{cell}</div></td></tr>"
        for label, cell in rows)
    return f"""<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>{html.escape(title)}</title></head>
<body>
  <h1>{html.escape(title)}</h1>
  <table class="meals">
{body}
  </table>
  <p><small>School kitchen &middot; menus subject to change</small></p>
</body>
</html>
"""


def menu_page(day, how):
    """The status and page for a day and a meal kind."""
    day_key, how_key = day.lower(), how.lower() or "lunch"
    meals = WEEK.get(day_key)
    if meals is None:
        known = ", ".join(DAYS)
        return 404, page("No menu", [("Note", html.escape(
            f"There is no menu for \u201c{day}\u201d. Try one of: {known}."))])
    lines = meals.get(how_key)
    if lines is None:
        kinds = ", ".join(sorted(meals))
        return 404, page("No menu", [("Note", html.escape(
            f"No \u201c{how}\u201d menu on {day_key}. Try one of: {kinds}."))])
    # Lines of the menu are separate lines of the page source, so they survive as line breaks.
    cell = "\n".join(html.escape(line) for line in lines)
    title = f"{day_key.capitalize()} \u2013 {how_key}"
    rows = [(day_key.capitalize(), cell)]
    # The rest of the week follows, as on a printed menu; only the first row is the answer.
    rows += [(d.capitalize(), "\n".join(html.escape(x) for x in WEEK[d].get(how_key, [])))
             for d in DAYS if d != day_key]
    return 200, page(title, rows)


class Handler(BaseHTTPRequestHandler):
    server_version = "demo-meal-site/1.0"
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        if self.server.delay:
            time.sleep(self.server.delay)
        target = self.path
        if target.startswith("http://") or target.startswith("https://"):
            target = urllib.parse.urlsplit(target).path or "/"
        else:
            target = target.split("?", 1)[0]
        if target.startswith(PREFIX):
            parts = urllib.parse.unquote(target[len(PREFIX):]).split("/", 1)
            day, how = parts[0], parts[1] if len(parts) > 1 else ""
            status, text = menu_page(day, how)
        else:
            status, text = 404, page("Not found", [("Note", "Menus live under " + PREFIX)])
        self.reply(status, text.encode("utf-8"))

    def reply(self, status, data):
        """Sends the head and the body in one write: written apart, the body's segment waits
        on a reused connection for the client's delayed ACK of the head (about 40 ms)."""
        self.log_request(status)
        head = (f"HTTP/1.1 {status} {self.responses[status][0]}\r\n"
                f"Server: {self.version_string()}\r\n"
                f"Date: {self.date_time_string()}\r\n"
                "Content-Type: text/html; charset=utf-8\r\n"
                f"Content-Length: {len(data)}\r\n\r\n")
        self.wfile.write(head.encode("latin-1") + data)

    def log_message(self, fmt, *args):
        if self.server.quiet:
            return
        sys.stderr.write("demo site: " + (fmt % args) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=8090)
    parser.add_argument("--delay", type=float, default=0.0,
                        help="seconds to wait before each answer (a slow site, for benchmarks)")
    parser.add_argument("--quiet", action="store_true", help="log no requests")
    args = parser.parse_args()
    server = ThreadingHTTPServer((args.host, args.port), Handler)
    server.daemon_threads = True
    server.request_queue_size = 1024
    server.delay = args.delay
    server.quiet = args.quiet
    print(f"demo meal site on http://{args.host}:{server.server_address[1]}/", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
