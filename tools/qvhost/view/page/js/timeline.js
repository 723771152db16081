// SPDX-License-Identifier: Apache-2.0
// The timeline: play and pause, speed, frame steps, the scrubber and its label, the keys.
//
// The position is a frame number: whole while paused or stepped, running
// on at frameRate x speed frames per second of wall time while playing
// (stopping at the last frame). Wall time is counted from the moment play
// began (milliseconds on performance.now()'s timeline, as the animation
// frames' timestamps are), not from the tick before it. Keys:
// space plays or pauses, ← and → step a frame (with Shift ten), Home and
// End go to the first and last frame.
// DOM only; onChange() says that the position or the playing changed.
export class Timeline {
  constructor(elements, onChange) {
    this.el = elements;
    this.onChange = onChange;
    this.since = 0;
    this.first = 0;
    this.last = 0;
    this.frameRate = 24;
    this.startSeconds = 0;
    this.position = 0;
    this.playing = false;
    this.speed = 1;
    elements.play.addEventListener('click', () => this.toggle());
    elements.first.addEventListener('click', () => this.seek(this.first));
    elements.last.addEventListener('click', () => this.seek(this.last));
    elements.back.addEventListener('click', () => this.step(-1));
    elements.forward.addEventListener('click', () => this.step(1));
    elements.speed.addEventListener('change', () => {
      this.speed = Number(elements.speed.value);
      this.changed();
    });
    elements.scrubber.addEventListener('input', () => this.seek(Number(elements.scrubber.value)));
  }

  // The scene's frames; the position is kept where it is if still inside.
  setRange(first, last, frameRate, startSeconds, timeBase = first) {
    Object.assign(this, { first, last, frameRate, startSeconds, timeBase });
    this.el.scrubber.min = String(first);
    this.el.scrubber.max = String(last);
    this.position = Math.min(Math.max(Math.floor(this.position), first), last);
    this.changed();
  }

  get frame() {
    return Math.floor(this.position);
  }

  // tracks.csv's time of the position: the scene's seconds.
  get sceneTime() {
    return this.startSeconds + (this.position - this.timeBase) / this.frameRate;
  }

  seek(frame) {
    this.position = Math.min(Math.max(Math.round(frame), this.first), this.last);
    this.changed();
  }

  step(frames) {
    this.pause();
    this.seek(this.frame + frames);
  }

  play() {
    if (this.playing) return;
    if (this.frame >= this.last) this.position = this.first;
    this.playing = true;
    this.since = performance.now();
    this.changed();
  }

  // Stops on the whole frame reached.
  pause() {
    if (!this.playing) return;
    this.playing = false;
    this.position = this.frame;
    this.changed();
  }

  // After a time without ticks (a hidden page), go on from `now`.
  resume(now) {
    this.since = now;
  }

  toggle() {
    if (this.playing) this.pause();
    else this.play();
  }

  // A tick at `now` (ms): the wall time since play began or since the last
  // tick, at most a second (a starved page slows rather than leaps).
  advance(now) {
    if (!this.playing) return;
    // A frame's timestamp may precede the event that began play.
    const seconds = Math.min(1, Math.max(0, (now - this.since) / 1000));
    this.since = Math.max(this.since, now);
    this.position += seconds * this.frameRate * this.speed;
    if (this.position >= this.last) {
      this.position = this.last;
      this.playing = false;
    }
    this.changed();
  }

  // The keys, on `target` (the document); not while a list or a text field
  // has them for itself.
  attachKeys(target) {
    target.addEventListener('keydown', (event) => {
      const tag = event.target?.tagName;
      if (tag === 'SELECT' || tag === 'TEXTAREA' || (tag === 'INPUT' && event.target.type !== 'range')) {
        return;
      }
      const steps = event.shiftKey ? 10 : 1;
      const actions = {
        ' ': () => this.toggle(),
        ArrowLeft: () => this.step(-steps),
        ArrowRight: () => this.step(steps),
        Home: () => this.seek(this.first),
        End: () => this.seek(this.last),
      };
      const action = actions[event.key];
      if (!action) return;
      event.preventDefault();
      action();
    });
    // A focused button would take the space as a click of its own on keyup.
    target.addEventListener('keyup', (event) => {
      if (event.key === ' ' && event.target?.tagName === 'BUTTON') event.preventDefault();
    });
  }

  changed() {
    this.el.scrubber.value = String(this.frame);
    this.el.play.textContent = this.playing ? 'Pause' : 'Play';
    this.el.label.textContent =
      `frame ${this.frame} (${this.first}–${this.last}) · t = ${this.sceneTime.toFixed(3)} s`;
    this.onChange();
  }
}
