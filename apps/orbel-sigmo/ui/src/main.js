import {DEFAULT_BASE, LocalHttpSigmoBackend} from "./local-http-backend.mjs";

const POLL_INTERVAL_MS = 1000;
const TEXT_PASSED = "exact-match 통과 · 불투명 RGBA 바이트 일치";
const TEXT_FAILED = "exact-match 실패";
const TEXT_ONLY_PNG = "PNG만 받습니다.";
const TEXT_CONVERTING = "변환 중…";

// The application's bootstrap script sets this global; in an ordinary browser the page runs
// with the defaults. The global itself is kept, so a later token lands in the same object.
const cfg = window.__ORBEL_SIGMO__ || {apiBase : DEFAULT_BASE, session : ""};

const statusEl = document.getElementById("status");
const srcPreview = document.getElementById("src-preview");
const svgPreview = document.getElementById("svg-preview");
const matchEl = document.getElementById("match");
const dlSvg = document.getElementById("dl-svg");
const dlPdf = document.getElementById("dl-pdf");
const drop = document.getElementById("drop");
const fileInput = document.getElementById("file");

let backend = makeBackend();
let lastJobId = "";
// One conversion at a time; polling stays out of the way while it runs.
let busy = false;

function makeBackend() {
  return new LocalHttpSigmoBackend({
    baseUrl : cfg.apiBase || DEFAULT_BASE,
    sessionToken : cfg.session || "",
  });
}

function showError(error) {
  statusEl.textContent = error && error.message ? error.message : String(error);
}

// The engine's file name with a final ".png" (any case) swapped for the artifact's own ending.
function saveName(filename, extension) { return filename.replace(/\.png$/i, extension); }

// Whether `url` is a data: URL of `mediaType` (letter case and parameters aside). A save link
// takes nothing else as its target, whatever the engine answered: no script, page or other URL.
function isDataUrlOf(url, mediaType) {
  if (typeof url !== "string")
    return false;
  const head = /^data:([^,;]*)[^,]*,/i.exec(url);
  return head !== null && head[1].trim().toLowerCase() === mediaType;
}

// Points the link at `url` and shows it, or, for a URL of any other kind, hides it with no
// target, so an earlier job's file is not offered in its place.
function offerDownload(link, url, mediaType, name) {
  if (isDataUrlOf(url, mediaType)) {
    link.href = url;
    link.download = name;
    link.hidden = false;
  } else {
    link.hidden = true;
    link.removeAttribute("href");
    link.removeAttribute("download");
  }
}

function renderJob(job) {
  if (!job || job.job_id === lastJobId)
    return;
  lastJobId = job.job_id;
  if (job.source_data_url)
    srcPreview.src = job.source_data_url;
  const passed = job.exact_match?.passed === true;
  matchEl.className = passed ? "pass" : "fail";
  matchEl.textContent = passed ? TEXT_PASSED : TEXT_FAILED;
  svgPreview.src = job.artifacts.svg_data_url;
  const {svg_data_url : svgUrl, pdf_data_url : pdfUrl} = job.artifacts;
  const svgName = saveName(job.filename, ".svg");
  const pdfName = saveName(job.filename, ".pdf");
  offerDownload(dlSvg, svgUrl, "image/svg+xml", svgName);
  offerDownload(dlPdf, pdfUrl, "application/pdf", pdfName);
  statusEl.textContent = "";
}

function readAsDataUrl(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result);
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

async function vectorizeFile(file) {
  if (!file || busy)
    return;
  if (!file.name.toLowerCase().endsWith(".png")) {
    statusEl.textContent = TEXT_ONLY_PNG;
    return;
  }
  // Set before the first await, so a second drop in the same moment is already refused.
  busy = true;
  fileInput.disabled = true;
  statusEl.textContent = TEXT_CONVERTING;
  try {
    const dataUrl = await readAsDataUrl(file);
    srcPreview.src = dataUrl;
    const pngBase64 = dataUrl.slice(dataUrl.indexOf(",") + 1);
    renderJob(await backend.vectorize({pngBase64, filename : file.name}));
  } finally {
    busy = false;
    fileInput.disabled = false;
  }
}

drop.addEventListener("dragover", (event) => event.preventDefault());
drop.addEventListener("drop", (event) => {
  event.preventDefault();
  vectorizeFile(event.dataTransfer?.files[0]).catch(showError);
});
fileInput.addEventListener("change", () => { vectorizeFile(fileInput.files[0]).catch(showError); });

// The host answers "gui_session" with the token it reads now, which may be newer than the
// bootstrap's; an empty answer or no host at all keeps what the page already has.
async function loadSession() {
  try {
    if (typeof window.__WENDRA__?.core?.invoke !== "function")
      return;
    const token = await window.__WENDRA__.core.invoke("gui_session");
    if (token)
      cfg.session = token;
  } catch {
    // An ordinary browser, or the host refused the command: keep the defaults.
  }
}

// Each round starts one interval after the previous one ended, so rounds never overlap.
async function syncLatestJob() {
  try {
    await backend.heartbeat();
    if (!busy) {
      const answer = await backend.latest(lastJobId);
      if (!busy)
        renderJob(answer.job);
    }
  } catch (error) {
    if (!busy)
      showError(error);
  } finally {
    setTimeout(syncLatestJob, POLL_INTERVAL_MS);
  }
}

await loadSession();
backend = makeBackend();
window.__ORBEL_SIGMO_SET_SESSION = (token) => {
  cfg.session = token;
  backend.sessionToken = token;
};
try {
  await backend.health();
  statusEl.textContent = "";
} catch (error) {
  showError(error);
}
syncLatestJob();
