// SPDX-License-Identifier: Apache-2.0
// The viewer's entry module: the set watched and loaded, the parts wired, the draw loop, selection.
//
// The set is polled (api/set) and loaded again whenever its token changes,
// that is when a run has replaced it; the frame, the view and the selection
// are kept where the new set still has them. A load that straddles a
// replacement (scene.gltf of one set, scene.bin of the next) is followed by
// another, since the token taken before it no longer matches.
import * as THREE from 'three';

import { CameraPicker } from './camera_picker.js';
import { installHook } from './hook.js';
import { toPlanetMatrix } from './planet_frame.js';
import { Previews } from './previews.js';
import { Readout } from './readout.js';
import { SceneView } from './scene_view.js';
import { fetchFrameRows, fetchSetSummary, kSceneUrl, watchSet } from './set_source.js';
import { Timeline } from './timeline.js';

const $ = (selector) => document.querySelector(selector);
// A click within this many CSS pixels of a marker selects its object.
const kPickPixels = 14;

class App {
  constructor() {
    this.canvas = $('#canvas');
    this.renderer = new THREE.WebGLRenderer({ canvas: this.canvas, antialias: true });
    this.renderer.setPixelRatio(window.devicePixelRatio);
    this.sceneView = new SceneView();
    this.picker = new CameraPicker($('#camera'), this.canvas, () => this.redraw());
    this.timeline = new Timeline(
      {
        first: $('#first'),
        back: $('#back'),
        play: $('#play'),
        forward: $('#forward'),
        last: $('#last'),
        speed: $('#speed'),
        scrubber: $('#scrubber'),
        label: $('#frame-label'),
      },
      () => this.repose(),
    );
    this.timeline.attachKeys(document);
    this.readout = new Readout($('#readout-body'));
    this.readout.show(null);
    this.previews = new Previews($('#preview-list'), (frame) => {
      this.timeline.pause();
      this.timeline.seek(frame);
    });
    this.status = $('#status');

    this.token = null;
    this.loads = 0;
    this.error = null;
    this.shown = false;
    this.selected = null;
    this.summary = null;
    this.loading = null;
    this.wanted = null;
    this.rows = null;
    this.rowsAsked = null;
    this.rowsFetching = false;
    this.poseDirty = true;
    this.drawDirty = true;

    $('#reload').addEventListener('click', () => this.reload());
    this.watchPicks();
    new ResizeObserver(() => this.resize()).observe($('#viewport'));
    this.resize();
    watchSet((summary) => this.setChanged(summary));
    document.addEventListener('visibilitychange', () => this.timeline.resume(performance.now()));
    requestAnimationFrame((now) => this.tick(now));
    installHook(this);
  }

  say(text, isError = false) {
    this.status.textContent = text;
    this.status.classList.toggle('error', isError);
  }

  setChanged(summary) {
    if (summary.unreachable) {
      this.say('qvhost is not answering (stopped?); showing the set as it was', true);
      return;
    }
    if (!summary.present) {
      this.say('the set is not there (being replaced?); waiting for it', true);
      return;
    }
    if (summary.token !== this.token) this.load(summary);
  }

  async reload() {
    try {
      this.load(await fetchSetSummary());
    } catch (error) {
      this.say(`reload: ${error.message}`, true);
    }
  }

  // One load at a time; a change that comes meanwhile loads after it.
  load(summary) {
    this.wanted = summary;
    if (!this.loading) this.loading = this.loadWanted();
  }

  async loadWanted() {
    while (this.wanted) {
      const summary = this.wanted;
      this.wanted = null;
      if (!summary.files.some((f) => f.name === 'scene.gltf')) {
        this.say('the set has no scene.gltf', true);
        continue;
      }
      this.say('loading the set…');
      try {
        await this.sceneView.load(kSceneUrl);
        this.loaded(summary);
      } catch (error) {
        this.error = String(error?.message ?? error);
        this.say(`the set could not be loaded: ${this.error}`, true);
      }
    }
    this.loading = null;
  }

  loaded(summary) {
    const content = this.sceneView.content;
    const { firstFrame, lastFrame, frameRate, startSeconds, timeBase } = content.extras;
    this.token = summary.token;
    this.summary = summary;
    this.error = null;
    this.loads += 1;
    this.rows = null;
    this.rowsAsked = null;
    this.timeline.setRange(firstFrame, lastFrame, frameRate, startSeconds, timeBase);
    this.picker.setScene(this.sceneView);
    if (this.selected && !this.sceneView.object(this.selected)) this.selected = null;
    this.sceneView.setSelected(this.selected);
    this.previews.show(summary.files, summary.token);
    const cameras = content.objects.filter((o) => o.isCamera).length;
    this.say(
      `${content.objects.length - cameras} objects, ${cameras} cameras · frames ` +
        `${firstFrame}–${lastFrame} at ${frameRate} fps`,
    );
    this.shown = false;
    this.repose();
  }

  repose() {
    this.poseDirty = true;
    this.drawDirty = true;
  }

  redraw() {
    this.drawDirty = true;
  }

  ensurePosed() {
    if (!this.poseDirty) return;
    this.poseDirty = false;
    this.sceneView.pose(this.timeline.position);
    this.updateReadout();
  }

  resize() {
    const viewport = $('#viewport');
    this.renderer.setSize(viewport.clientWidth, viewport.clientHeight, false);
    this.redraw();
  }

  tick(now) {
    // A hidden page gets no ticks, and its return does not leap
    // (visibilitychange above).
    this.timeline.advance(now);
    this.ensurePosed();
    if (this.drawDirty && this.sceneView.loaded) {
      this.drawDirty = false;
      const size = this.renderer.getDrawingBufferSize(new THREE.Vector2());
      const viewport = this.picker.viewport(size.x, size.y);
      this.sceneView.render(this.renderer, this.picker.camera, viewport, size.x, size.y);
      this.shown = true;
    }
    requestAnimationFrame((t) => this.tick(t));
  }

  // ---- selection ------------------------------------------------------------------

  watchPicks() {
    let down = null;
    this.canvas.addEventListener('pointerdown', (e) => {
      down = { x: e.clientX, y: e.clientY };
    });
    this.canvas.addEventListener('pointerup', (e) => {
      if (down && Math.hypot(e.clientX - down.x, e.clientY - down.y) < 5) this.pick(e.clientX, e.clientY);
      down = null;
    });
  }

  // Where an object's origin shows (CSS pixels of the page), or null when
  // it is behind the camera, outside the view or the camera looked through.
  clientPointOf(name) {
    this.ensurePosed();
    const object = this.sceneView.object(name);
    if (!object || !object.marker.visible) return null;
    const camera = this.picker.camera;
    camera.updateMatrixWorld();
    const size = this.renderer.getDrawingBufferSize(new THREE.Vector2());
    const viewport = this.picker.viewport(size.x, size.y);
    const p = object.node.getWorldPosition(new THREE.Vector3()).project(camera);
    if (Math.abs(p.x) > 1 || Math.abs(p.y) > 1 || Math.abs(p.z) > 1) return null;
    const ratio = this.renderer.getPixelRatio();
    const rect = this.canvas.getBoundingClientRect();
    return {
      x: rect.left + (viewport.x + ((p.x + 1) / 2) * viewport.width) / ratio,
      y: rect.bottom - (viewport.y + ((p.y + 1) / 2) * viewport.height) / ratio,
    };
  }

  pick(clientX, clientY) {
    let best = null;
    let bestDistance = kPickPixels;
    for (const o of this.sceneView.content?.objects ?? []) {
      const point = this.clientPointOf(o.name);
      if (!point) continue;
      const d = Math.hypot(point.x - clientX, point.y - clientY);
      if (d < bestDistance) {
        best = o.name;
        bestDistance = d;
      }
    }
    if (best) this.select(best);
  }

  select(name) {
    this.selected = name;
    this.sceneView.setSelected(name);
    this.updateReadout();
    this.redraw();
  }

  // ---- readout --------------------------------------------------------------------

  updateReadout() {
    const object = this.selected ? this.sceneView.object(this.selected) : null;
    if (!object) {
      this.readout.show(null);
      return;
    }
    const frame = this.timeline.frame;
    const whole = !this.timeline.playing;
    const hasTracks = this.summary?.files.some((f) => f.name === 'tracks.csv');
    if (whole && hasTracks && this.rowsAsked !== frame) this.fetchRows(frame);
    const rowsNow = whole && this.rows?.frame === frame ? this.rows : null;
    const row = rowsNow?.rows.find((r) => r.name === object.name) ?? null;
    const m = object.node.matrixWorld.toArray();
    const camera = this.picker.camera;
    camera.updateMatrixWorld();
    const eye = camera.getWorldPosition(new THREE.Vector3());
    this.readout.show({
      name: object.name,
      isCamera: object.isCamera,
      frame,
      seconds: this.timeline.sceneTime,
      local: [m[12], m[13], m[14]],
      planetMatrix: toPlanetMatrix(this.sceneView.content.extras.planetFrame, m),
      viewName: this.picker.name,
      distance: eye.distanceTo(new THREE.Vector3(m[12], m[13], m[14])),
      row,
    });
  }

  // Each frame's rows are asked for once (a failure is not retried until
  // the frame changes or the set is loaded again).
  async fetchRows(frame) {
    if (this.rowsFetching) return;
    this.rowsFetching = true;
    this.rowsAsked = frame;
    const token = this.token;
    try {
      const rows = await fetchFrameRows(frame);
      if (rows && token === this.token) this.rows = rows;
    } catch (error) {
      this.say(`tracks.csv: ${error.message}`, true);
    } finally {
      this.rowsFetching = false;
    }
    // The frame may have moved on meanwhile: ask for the one shown now.
    this.updateReadout();
  }
}

new App();
