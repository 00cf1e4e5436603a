'use strict';
// What the preview's two pages share: the picture's frames, asked for one
// at a time; the status line; a drag on the picture; the settings' labels;
// the copy button. Each page has a #frame in a #stage, #busy, #status,
// #render-time, #command and #copy.
const $ = (id) => document.getElementById(id);
const img = $('frame'), stage = $('stage');
// How long a control must rest before the full-resolution frame follows.
const kRestMs = 200;
// A picture older than its controls for longer than this says so; a render
// that quick needs no word.
const kBusyMs = 250;
const kRetryMs = 100;
// How long the page waits for any answer.
const kAnswerMs = 30000;
const kStopped = 'the preview server has stopped';
const kSilent = 'the preview server does not answer';
let inFlight = false, pending = null, shown = '', wanted = '', restTimer = 0, busyTimer = 0;

function quote(arg) {
  return /^[A-Za-z0-9_@%+=:,.\/-]+$/.test(arg) ? arg : "'" + arg.replace(/'/g, "'\\''") + "'";
}

// The status line holds two words at most. A refusal of a change the user
// made stays until the outcome of their next one; a word about the frames
// and the server goes when a frame comes again.
const said = {refusal: '', frames: ''};
function say(kind, text) {
  said[kind] = text.trim();
  $('status').textContent = [said.frames, said.refusal].filter(Boolean).join('; ');
}

// What a failed request says: a timeout, a server gone, or its refusal.
function failure(e) {
  return e.name === 'TimeoutError' ? kSilent : e instanceof TypeError ? kStopped : e.message;
}

// The host's downsample ratio for a frame of `width` at the picture's
// displayed size.
function displayDownsample(width) {
  const shownWidth = stage.clientWidth * (window.devicePixelRatio || 1);
  return Math.max(1, Math.floor(width / Math.max(1, shownWidth)));
}

// A frame, null when the server asks for it again (displaced by another
// request); a refusal throws its line.
async function fetchFrame(url) {
  const r = await fetch(url, {signal: AbortSignal.timeout(kAnswerMs)});
  if (r.status === 503) return null;
  if (!r.ok) throw new Error(await r.text());
  return {blob: await r.blob(), time: r.headers.get('X-Render-Time-Ms'),
          size: r.headers.get('X-Frame-Size')};
}

async function showFrame(url, got) {
  const previous = img.src;
  img.src = URL.createObjectURL(got.blob);
  await img.decode().catch(() => {});
  if (previous.startsWith('blob:')) URL.revokeObjectURL(previous);
  shown = url;
  say('frames', '');
  $('render-time').textContent = Number(got.time).toFixed(1) + ' ms at ' +
      got.size.replace('x', ' \u00d7 ');
}

// "rendering…" while the frame for the controls is on its way.
function showBusy() {
  clearTimeout(busyTimer);
  const busy = wanted !== shown && (inFlight || pending !== null);
  document.body.dataset.stale = busy ? '1' : '';
  if (!busy) {
    $('busy').textContent = '';
    return;
  }
  busyTimer = setTimeout(() => { $('busy').textContent = 'rendering\u2026'; }, kBusyMs);
}

// The newest wanted frame replaces any not yet sent: at most one request is
// in flight, and a stale one is never sent.
function want(url) {
  wanted = url;
  if (url === shown && !inFlight) return showBusy();
  pending = url;
  if (!inFlight) pump();
  showBusy();
}

async function pump() {
  inFlight = true;
  while (pending !== null) {
    const url = pending;
    pending = null;
    try {
      const got = await fetchFrame(url);
      if (got === null) {
        // Again, unless newer settings wait.
        if (pending === null) {
          pending = url;
          await new Promise((done) => setTimeout(done, kRetryMs));
        }
        continue;
      }
      await showFrame(url, got);
    } catch (e) {
      say('frames', failure(e));
    }
    showBusy();
  }
  inFlight = false;
  showBusy();
  document.body.dataset.shown = shown;
}

// The frame urlOf(downsample) names: while a control moves, one at the
// displayed size now and the full one once it rests; urlOf is asked again
// then.
function follow(moving, urlOf, width) {
  clearTimeout(restTimer);
  if (moving) {
    want(urlOf(displayDownsample(width)));
    restTimer = setTimeout(() => want(urlOf(1)), kRestMs);
  } else {
    want(urlOf(1));
  }
}

// Where a pointer is on the picture, as fractions of its size (outside it
// past 0 or 1).
function pictureFraction(event) {
  const r = img.getBoundingClientRect();
  return [(event.clientX - r.left) / r.width, (event.clientY - r.top) / r.height];
}

// A press on the picture that takes() accepts, and its drag: to(fractions,
// moving) at each point, moving false where the pointer lets go.
function dragOnPicture(takes, to) {
  let dragging = false;
  stage.addEventListener('pointerdown', (e) => {
    // Not the browser's own drag of the image, which would take the pointer.
    e.preventDefault();
    if (!takes()) return;
    dragging = true;
    stage.setPointerCapture(e.pointerId);
    to(pictureFraction(e), true);
  });
  stage.addEventListener('pointermove', (e) => {
    if (dragging && stage.hasPointerCapture(e.pointerId)) to(pictureFraction(e), true);
  });
  stage.addEventListener('pointerup', (e) => {
    if (!dragging) return;
    dragging = false;
    to(pictureFraction(e), false);
  });
}

// A label for a setting's control: its name, its help on hover, and where
// it shows its value, if it does.
function settingLabel(q, tag, valueId) {
  const label = document.createElement(tag);
  label.title = q.help || '';
  if (!valueId) {
    label.textContent = q.label;
    return label;
  }
  const name = document.createElement('span'), value = document.createElement('span');
  name.textContent = q.label;
  value.id = valueId;
  value.className = 'value';
  label.append(name, ': ', value);
  return label;
}

// A menu of the names a setting takes.
function fillChoices(select, names, labels = {}) {
  for (const v of names) select.add(new Option(labels[v] || v, v));
}

function wireCopy() {
  $('copy').addEventListener('click', async () => {
    const text = $('command').value;
    try {
      await navigator.clipboard.writeText(text);
    } catch (e) {
      $('command').select();
      document.execCommand('copy');
    }
  });
}
