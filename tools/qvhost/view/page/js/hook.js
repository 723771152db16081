// SPDX-License-Identifier: Apache-2.0
// window.qvView: the page's read-only hook, what tests (and the curious) ask the page instead of its pixels.
//
// Everything it returns is a copy; nothing in it changes the page. Matrices
// are 16 numbers, column-major (three.js's order): columns 0-2 the images of
// the local axes (scale included), column 3 the position. The page's frame
// is the glTF's local frame (Y up, metres from the local origin); the
// planet frame is the scene's, through the glTF's extras.planetFrame.
import * as THREE from 'three';

import { toPlanetMatrix } from './planet_frame.js';

export function installHook(app) {
  const objectOf = (name) => {
    app.ensurePosed();
    const object = app.sceneView.object(name);
    if (!object) throw new Error(`qvView: no object named ${JSON.stringify(name)}`);
    return object;
  };
  const activeCamera = () => {
    const camera = app.picker.camera;
    camera.updateMatrixWorld();
    return camera;
  };
  const hook = {
    // The set's scene is loaded, posed and drawn.
    get loaded() {
      return app.shown;
    },
    // The change token of the set shown, and how many times a set was loaded.
    get token() {
      return app.token;
    },
    get loads() {
      return app.loads;
    },
    get error() {
      return app.error;
    },
    get frame() {
      return app.timeline.frame;
    },
    // Scene seconds of the pose shown (tracks.csv's time at a whole frame).
    get time() {
      return app.timeline.sceneTime;
    },
    get playing() {
      return app.timeline.playing;
    },
    get speed() {
      return app.timeline.speed;
    },
    get firstFrame() {
      return app.sceneView.content?.extras.firstFrame ?? null;
    },
    get lastFrame() {
      return app.sceneView.content?.extras.lastFrame ?? null;
    },
    get frameRate() {
      return app.sceneView.content?.extras.frameRate ?? null;
    },
    get selected() {
      return app.selected;
    },
    objects() {
      return (app.sceneView.content?.objects ?? []).map((o) => ({ name: o.name, camera: o.isCamera }));
    },
    cameras() {
      return (app.sceneView.content?.objects ?? []).filter((o) => o.isCamera).map((o) => o.name);
    },
    worldMatrix(name) {
      return objectOf(name).node.matrixWorld.toArray();
    },
    planetMatrix(name) {
      const m = objectOf(name).node.matrixWorld.toArray();
      return toPlanetMatrix(app.sceneView.content.extras.planetFrame, m);
    },
    // The camera the view is drawn through: "Orbit view" or an exported camera's name.
    activeCamera() {
      const camera = activeCamera();
      return {
        name: app.picker.name,
        fovDegrees: camera.fov,
        aspect: camera.aspect,
        worldMatrix: camera.matrixWorld.toArray(),
        projectionMatrix: camera.projectionMatrix.toArray(),
      };
    },
    // An object's origin in normalised device coordinates of the active camera.
    project(name) {
      const object = objectOf(name);
      const p = object.node.getWorldPosition(new THREE.Vector3()).project(activeCamera());
      return [p.x, p.y, p.z];
    },
    // Where an object's marker is on the page (CSS pixels, for a click), or null when out of view.
    clientPoint(name) {
      objectOf(name);
      return app.clientPointOf(name);
    },
    previews() {
      return [...app.previews.names];
    },
    // The readout's rows by key ("name", "local", "planet", "longitude", ...).
    readout() {
      const rows = {};
      for (const tr of document.querySelectorAll('#readout-body tr')) {
        rows[tr.dataset.key] = tr.cells[1].textContent;
      }
      return rows;
    },
  };
  window.qvView = Object.freeze(hook);
}
