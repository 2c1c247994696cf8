// The headless Chromium every browser test drives: CHROMIUM names it.
import puppeteer from "puppeteer-core";

export function launchChromium() {
  const args = ["--disable-gpu", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync"];
  // Chromium will not start as root without leaving its sandbox; a user's run keeps it.
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  return puppeteer.launch({ executablePath: process.env.CHROMIUM, headless: true, args });
}
