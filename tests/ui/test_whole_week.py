"""A week done the way a user does it, in the real program under Xvfb: a new sheet from the menu,
punches added and one modified, saved, the program quit and started again. And the three
prompts over the main window in the light and the dark scheme, kept as pictures."""

import os
import subprocess
import unittest

import harness
from harness import Program
from prompts_fixture import click, message, new_file_prompt, set_date
from test_main_page import CONFIG, TIMESHEETS, TIMESTAMP, MainWindow, compact, documents, profile
from test_menu import read
from test_modify_prompt import choose, double_click_row, opened, type_into

NAME = "2024-06-09_LovelaceAda.qmrk"
SAVED_WEEK = ("ada@example.org^Lovelace^Ada^2024-06-09^^^^\n"
              "2024-06-07^9:00 AM^11:00 AM^2:00^305^CAT-1^ORG-N^release\n"
              "2024-06-04^8:00 AM^12:45 PM^4:45^204^CAT-2^ORG-S^review, then the fix\n"
              "2024-06-03^1:00 PM^5:30 PM^4:30^102^CAT-2^ORG-N^\n"
              "2024-06-03^9:00 AM^12:00 PM^3:00^101^CAT-1^ORG-N^planning\n")
WEEK_TOTALS = ["7:30", "4:45", "0:00", "0:00", "2:00", "0:00", "0:00", "14:15"]


def all_documents(folder):
    """Every file under the Documents folder, relative path -> text."""
    found = {}
    for root, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            found[os.path.relpath(path, folder)] = read(path)
    return found


def painted_screen(p, label, area):
    """A picture of the screen once the prompt's web view has drawn what its page holds: the
    view draws some frames after the page's own state is final, so pictures are taken until two
    in a row agree on the prompt's area and that area is no longer one flat colour."""
    p.switch_to(label)
    p.driver.execute_async_script(
        "const done = arguments[0];"
        "requestAnimationFrame(() => requestAnimationFrame(() => done()));")
    x, y, width, height = area
    screen = os.path.join(p.home, "screen.png")

    def prompt_pixels():
        p.screenshot(screen)
        return subprocess.run(["convert", screen, "-crop", f"{width}x{height}+{x}+{y}", "rgb:-"],
                              check=True, capture_output=True).stdout

    previous = None

    def settled():
        nonlocal previous
        pixels = prompt_pixels()
        colours = {pixels[i:i + 3] for i in range(0, len(pixels), 3)}
        same, previous = pixels == previous, pixels
        return same and len(colours) > 16

    if not harness.wait_for(settled, 20):
        raise AssertionError(f"the {label} window drew nothing that stayed")
    return screen


class WholeWeekTest(unittest.TestCase):

    def test_a_week_from_a_new_sheet_to_the_next_start(self):
        # As the sync prompt leaves a first start: profile and lists, no sheet, no week yet.
        synced = profile(weekEndDate="N/A", autoTime=True)
        with Program(documents=documents(synced)) as p:
            w = MainWindow(p)
            self.assertEqual(p.labels(), ["main"])
            self.assertEqual(w.rows(), [])
            cache_path = os.path.join(p.documents, CONFIG, "cache.json")

            w.element("button-settings").click()
            click(p, "settings", "button-new-file")
            new_file_prompt(p)
            set_date(p, "file_creation", "2024-06-09")
            click(p, "file_creation", "button-confirm")
            p.wait_until_closed("file_creation")
            p.wait_until_closed("settings")
            w.wait_title(r"Tallyhall 0\.7\.0 - " + NAME)
            self.assertEqual(read(cache_path), compact(profile(lastFile=NAME, autoTime=True)))

            # Four punches; with "Auto Advance Time" each start follows the last end.
            w.add("2024-06-03", "09:00", "12:00", ticket="101", note="planning")
            self.assertEqual(w.element("start-time-input").get_attribute("value"), "12:00")
            w.add("2024-06-03", "13:00", "17:30", ticket="102", category="CAT-2")
            w.add("2024-06-04", "08:00", "12:15", ticket="204", note="review")
            w.add("2024-06-07", "09:00", "11:00", ticket="305", category="CAT-1", note="release")

            # The Tuesday ran longer: modified through the prompt.
            w.click_row(1)
            double_click_row(w, 1)
            self.assertEqual(opened(p)["end-time-input"], "12:15")
            choose(p, "end-time-input", "12:45")
            choose(p, "organization-input", "ORG-S")
            type_into(p, "note-input", "review, then the fix")
            click(p, "modify_punch", "button-confirm")
            p.wait_until_closed("modify_punch")
            w.wait(lambda: w.rows()[1][2] == "12:45 PM", "the modified row")
            w.wait_totals(WEEK_TOTALS)

            w.element("button-save").click()
            w.wait_title(r"Tallyhall 0\.7\.0 - " + NAME + " - Saved At: " + TIMESTAMP)
            sheet = os.path.join(p.documents, TIMESHEETS, NAME)
            self.assertEqual(read(sheet), SAVED_WEEK)
            rows = w.rows()
            # Saved: quitting asks nothing.
            p.request_close("main")
            self.assertEqual(p.wait_exit(), 0)
            kept = all_documents(p.documents)

        with Program(documents=kept) as p:
            w = MainWindow(p)
            self.assertEqual(w.title(), "Tallyhall 0.7.0 - " + NAME)
            self.assertEqual(w.rows(), [line.split("^") for line in SAVED_WEEK.splitlines()[1:]])
            self.assertEqual([r[:1] + r[3:] for r in w.rows()], [r[:1] + r[3:] for r in rows])
            w.wait_totals(WEEK_TOTALS)
            self.assertEqual(w.locked(), [False] * 7)
            self.assertEqual(p.labels(), ["main"])

    def test_the_prompts_over_the_main_window_in_light_and_dark(self):
        artifacts = os.environ.get("TALLYHALL_UI_ARTIFACTS")
        for scheme, env, background in (("light", {}, "rgb(246, 246, 246)"),
                                        ("dark", {"GTK_THEME": "Adwaita:dark"},
                                         "rgb(47, 47, 47)")):
            with self.subTest(scheme), Program(documents=documents(profile()), env=env) as p:
                w = MainWindow(p)
                w.add("2024-06-03", "09:00", "12:00", ticket="101", note="planning")
                w.add("2024-06-04", "13:00", "15:30", ticket="204", category="CAT-2",
                      organization="ORG-S", note="review")

                def keep(label, name):
                    p.switch_to(label)
                    self.assertEqual(p.driver.execute_script(
                        "return matchMedia('(prefers-color-scheme: dark)').matches"),
                        scheme == "dark")
                    self.assertEqual(p.driver.execute_script(
                        "return getComputedStyle(document.documentElement).backgroundColor"),
                        background)
                    if not artifacts:
                        return
                    os.makedirs(artifacts, exist_ok=True)
                    x, y, width, height = p.client_geometry("main")
                    px, py, pw, ph = p.client_geometry(label)
                    screen = painted_screen(p, label, (px, py, pw, ph))
                    # No window manager draws frames under Xvfb, so the prompt is outlined on
                    # the picture to tell it from the main window around it.
                    subprocess.run(
                        ["convert", screen, "-fill", "none", "-stroke", "#396cd8",
                         "-strokewidth", "2", "-draw",
                         f"rectangle {px},{py} {px + pw - 1},{py + ph - 1}", "-crop",
                         f"{width}x{height}+{x}+{y}", "+repage",
                         os.path.join(artifacts, f"{name}-{scheme}.png")],
                        check=True, capture_output=True)

                # The menu, its tool tip shown under the pointer.
                w.element("button-settings").click()
                p.switch_to("settings")
                gx, gy, _, _ = p.client_geometry("settings")
                box = p.driver.execute_script(
                    "const r = document.querySelector('.tooltip').getBoundingClientRect();"
                    "return [r.left + r.width / 2, r.top + r.height / 2];")
                p.xdotool("mousemove", int(gx + box[0]), int(gy + box[1]))
                harness.wait_for(lambda: p.driver.execute_script(
                    "return getComputedStyle(document.querySelector('.tooltiptext'))"
                    ".visibility === 'visible'"))
                keep("settings", "menu")
                p.xdotool("mousemove", 1900, 1000)
                click(p, "settings", "button-cancel")
                p.wait_until_closed("settings")

                # The new-file prompt, showing its message for a Saturday.
                w.element("button-save").click()
                new_file_prompt(p)
                set_date(p, "file_creation", "2024-06-08")
                click(p, "file_creation", "button-confirm")
                harness.wait_for(lambda: message(p, "file_creation"))
                keep("file_creation", "new-file-prompt")
                click(p, "file_creation", "button-cancel")
                p.wait_until_closed("file_creation")

                # The modify prompt, showing the selected punch.
                w.click_row(1)
                w.element("button-modify").click()
                opened(p)
                keep("modify_punch", "modify-prompt")
                click(p, "modify_punch", "button-cancel")
                p.wait_until_closed("modify_punch")


if __name__ == "__main__":
    unittest.main()
