// SPDX-License-Identifier: Apache-2.0
// The three.js scene of one output set: its glTF loaded, posed at a frame, with trails, frusta, markers.
//
// What qvhost run writes (docs/qvhost.md, "scene.gltf"): node "Planet" (a
// coarse sphere), node "Ground" (the terrain about the local origin) and
// one node per object and camera, animated by one animation whose times are
// seconds since the first exported frame, one key per frame. The objects
// are the animation's targets. Posing a frame sets every target from its
// key for that frame as the file holds it (float32, the same numbers any
// glTF reader gets), with no interpolation; times between frames (while
// playing) interpolate as glTF says, LINEAR and spherical-linear.
//
// Drawing: the planet's sphere spans thousands of kilometres and the
// objects metres, more than one depth buffer resolves, so the planet is
// drawn first on a layer of its own with far planes, the depth cleared,
// then the rest with near and far planes about the scene. Every object
// gets a marker of a fixed size in pixels drawn over everything (as the
// previews draw theirs), each its path over the whole range as a trail,
// each camera a frustum. Uses three.js and its GLTFLoader; no DOM but the
// renderer's canvas.
import * as THREE from 'three';
import { GLTFLoader } from 'three/addons/loaders/GLTFLoader.js';

import { readSceneExtras } from './planet_frame.js';

const kPlanetLayer = 1;
const kSceneLayer = 0;
// The previews' sky, (0.55, 0.7, 0.9).
const kSky = new THREE.Color().setRGB(0.55, 0.7, 0.9, THREE.SRGBColorSpace);
const kOutside = new THREE.Color(0x101214);
const kMarkerPixels = 9;
const kMarkerRimPixels = 13;
const kSelectedColour = new THREE.Color(0xf0a030);
const kFrustumColour = new THREE.Color().setRGB(1.0, 0.85, 0.1, THREE.SRGBColorSpace);
const kPalette = [0x4fa3ff, 0xff6b6b, 0x7ee081, 0xc58cff, 0xffd166, 0x5ee0d8, 0xff9ad5, 0xb0b0b0];
// A trail keeps at most this many points (every n-th key, and the last).
const kTrailPoints = 20000;

function disposeTree(root) {
  root.traverse((o) => {
    o.geometry?.dispose?.();
    const materials = Array.isArray(o.material) ? o.material : [o.material];
    for (const m of materials) m?.dispose?.();
  });
}

function pointsMaterial(colour, pixels) {
  return new THREE.PointsMaterial({
    color: colour,
    size: pixels,
    sizeAttenuation: false,
    depthTest: false,
    depthWrite: false,
  });
}

// A marker on an object's origin: a dark rim and a coloured square, both a
// fixed number of pixels, drawn over the ground and everything else.
function makeMarker(colour) {
  const geometry = new THREE.BufferGeometry();
  geometry.setAttribute('position', new THREE.Float32BufferAttribute([0, 0, 0], 3));
  const group = new THREE.Group();
  const rim = new THREE.Points(geometry, pointsMaterial(0x1a1a1a, kMarkerRimPixels));
  rim.renderOrder = 20;
  const fill = new THREE.Points(geometry, pointsMaterial(colour, kMarkerPixels));
  fill.renderOrder = 21;
  group.add(rim, fill);
  group.userData.fill = fill;
  group.userData.colour = new THREE.Color(colour);
  return group;
}

// A camera's frustum in its own frame (looking down -Z, +Y up), `depth`
// metres deep, with a tick on the top edge towards up.
function makeFrustum(camera, depth) {
  const halfHeight = depth * Math.tan(THREE.MathUtils.degToRad(camera.fov) / 2);
  const halfWidth = halfHeight * camera.aspect;
  const c = [
    [halfWidth, halfHeight, -depth],
    [-halfWidth, halfHeight, -depth],
    [-halfWidth, -halfHeight, -depth],
    [halfWidth, -halfHeight, -depth],
  ];
  const v = [];
  for (let i = 0; i < 4; ++i) v.push(0, 0, 0, ...c[i], ...c[i], ...c[(i + 1) % 4]);
  v.push(0, halfHeight, -depth, 0, halfHeight * 1.5, -depth);
  const geometry = new THREE.BufferGeometry();
  geometry.setAttribute('position', new THREE.Float32BufferAttribute(v, 3));
  const lines = new THREE.LineSegments(
    geometry,
    new THREE.LineBasicMaterial({ color: kFrustumColour }),
  );
  lines.renderOrder = 10;
  return lines;
}

// The path of a translation track (local frame) as a line.
function makeTrail(values, colour) {
  const keys = values.length / 3;
  const step = Math.max(1, Math.ceil(keys / kTrailPoints));
  const points = [];
  for (let k = 0; k < keys; k += step) points.push(values[3 * k], values[3 * k + 1], values[3 * k + 2]);
  if ((keys - 1) % step !== 0) points.push(...values.slice(3 * (keys - 1), 3 * keys));
  const geometry = new THREE.BufferGeometry();
  geometry.setAttribute('position', new THREE.Float32BufferAttribute(points, 3));
  const line = new THREE.Line(
    geometry,
    new THREE.LineBasicMaterial({ color: colour, transparent: true, opacity: 0.85, depthTest: false }),
  );
  line.renderOrder = 5;
  return line;
}

export class SceneView {
  constructor() {
    this.scene = new THREE.Scene();
    // A fixed sun from the south-east, high, and the sky's light: the
    // terrain's hills show in the shading.
    const hemisphere = new THREE.HemisphereLight(0xdde8ff, 0x334433, 0.9);
    this.sun = new THREE.DirectionalLight(0xffffff, 2.2);
    this.sun.position.set(0.5, 0.8, 0.6);
    for (const light of [hemisphere, this.sun]) {
      light.layers.enableAll();
      this.scene.add(light);
    }
    this.content = null;
  }

  // Loads the set's glTF and replaces what was shown; on failure what was
  // shown stays and the error is thrown.
  async load(url) {
    const gltf = await new GLTFLoader().loadAsync(url);
    const json = gltf.parser.json;
    const extras = readSceneExtras(json);
    const root = gltf.scene;
    const clip = gltf.animations[0] ?? null;

    // The planet on its own layer (see above).
    const planetIndex = json.nodes.findIndex((n) => n.name === 'Planet' && n.mesh !== undefined);
    if (planetIndex >= 0) {
      const planet = await gltf.parser.getDependency('node', planetIndex);
      planet.traverse((o) => o.layers.set(kPlanetLayer));
    }

    // The objects: the animation's targets, in the file's node order.
    const targets = new Set((json.animations?.[0]?.channels ?? []).map((c) => c.target.node));
    const objects = [];
    for (const index of [...targets].sort((a, b) => a - b)) {
      const node = await gltf.parser.getDependency('node', index);
      objects.push({
        name: json.nodes[index].name ?? `node ${index}`,
        index,
        node,
        isCamera: node.isCamera === true,
        channels: [],
        trailValues: null,
      });
    }
    const byNodeName = new Map(objects.map((o) => [o.node.name, o]));
    for (const track of clip?.tracks ?? []) {
      const { nodeName, propertyName } = THREE.PropertyBinding.parseTrackName(track.name);
      const object = byNodeName.get(nodeName);
      if (!object) continue;
      object.channels.push({
        binding: new THREE.PropertyBinding(object.node, `.${propertyName}`),
        track,
        size: track.getValueSize(),
        interpolant: track.createInterpolant(),
      });
      if (propertyName === 'position') object.trailValues = track.values;
    }

    // The scene's middle and size, from every sampled position.
    const box = new THREE.Box3();
    const p = new THREE.Vector3();
    for (const o of objects) {
      const v = o.trailValues;
      for (let i = 0; v && i < v.length; i += 3) box.expandByPoint(p.set(v[i], v[i + 1], v[i + 2]));
    }
    if (box.isEmpty()) box.expandByPoint(p.set(0, 0, 0));
    const centre = box.getCenter(new THREE.Vector3());
    const size = Math.max(50, box.getSize(new THREE.Vector3()).length() / 2);

    objects.forEach((o, i) => {
      o.colour = o.isCamera ? kFrustumColour.getHex() : kPalette[i % kPalette.length];
      o.marker = makeMarker(o.colour);
      o.node.add(o.marker);
      if (o.trailValues) {
        o.trail = makeTrail(o.trailValues, o.colour);
        root.add(o.trail);
      }
      if (o.isCamera) {
        // The far plane the file gives is about the scene; drawing sets its own (render).
        o.frustum = makeFrustum(o.node, size * 0.08);
        o.node.add(o.frustum);
      }
    });

    const frameCount = extras.lastFrame - extras.firstFrame + 1;
    const old = this.content;
    this.content = { root, json, extras, objects, frameCount, centre, size, activeCamera: null };
    this.scene.add(root);
    if (old) {
      this.scene.remove(old.root);
      disposeTree(old.root);
    }
    return this.content;
  }

  get loaded() {
    return this.content !== null;
  }

  object(name) {
    return this.content?.objects.find((o) => o.name === name) ?? null;
  }

  // Poses every object at `position`, a frame number (fractional while
  // playing). A whole frame takes each track's key for it as it is.
  pose(position) {
    const c = this.content;
    if (!c) return;
    const { firstFrame, frameRate, timeBase } = c.extras;
    const key = position - firstFrame;
    const whole = Number.isInteger(position);
    const seconds = (position - timeBase) / frameRate;
    for (const o of c.objects) {
      for (const ch of o.channels) {
        if (whole && ch.track.times.length === c.frameCount) {
          ch.binding.setValue(ch.track.values, key * ch.size);
        } else {
          ch.binding.setValue(ch.interpolant.evaluate(seconds), 0);
        }
      }
    }
    c.root.updateMatrixWorld(true);
  }

  // The camera looked through (its frustum and marker hidden, as the
  // previews leave it out), or null for the free view.
  setActiveCamera(object) {
    const c = this.content;
    if (!c) return;
    for (const o of c.objects) {
      const through = o === object;
      if (o.frustum) o.frustum.visible = !through;
      o.marker.visible = !through;
    }
    c.activeCamera = object;
  }

  setSelected(name) {
    for (const o of this.content?.objects ?? []) {
      const fill = o.marker.userData.fill;
      const selected = o.name === name;
      fill.material.color.copy(selected ? kSelectedColour : o.marker.userData.colour);
      fill.material.size = selected ? kMarkerPixels + 2 : kMarkerPixels;
    }
  }

  // Draws through `camera` into `viewport` ({x, y, width, height} in
  // pixels from the bottom left) of a canvas of `canvasWidth` x
  // `canvasHeight`; the rest of the canvas is left dark.
  render(renderer, camera, viewport, canvasWidth, canvasHeight) {
    renderer.autoClear = false;
    renderer.setScissorTest(false);
    renderer.setViewport(0, 0, canvasWidth, canvasHeight);
    renderer.setClearColor(kOutside);
    renderer.clear(true, true, true);
    const { x, y, width, height } = viewport;
    renderer.setViewport(x, y, width, height);
    renderer.setScissor(x, y, width, height);
    renderer.setScissorTest(true);
    renderer.setClearColor(kSky);
    renderer.clear(true, true, true);
    if (!this.content) return;

    const near = camera.near;
    const far = camera.far;
    const eye = camera.getWorldPosition(new THREE.Vector3());
    // The planet: from 10 m to beyond its far side.
    camera.layers.set(kPlanetLayer);
    camera.near = 10;
    camera.far = 4e7;
    camera.updateProjectionMatrix();
    renderer.render(this.scene, camera);
    renderer.clearDepth();
    // The rest: far enough for the ground (twice the scene's extent each
    // way), near as far from the eye as the depth buffer allows.
    const { centre, size } = this.content;
    const distance = eye.distanceTo(centre);
    camera.layers.set(kSceneLayer);
    camera.far = distance + 4 * size + 1000;
    camera.near = Math.max(camera.far * 1e-5, (distance - 4 * size) * 0.5, 0.02);
    camera.updateProjectionMatrix();
    renderer.render(this.scene, camera);
    camera.near = near;
    camera.far = far;
    camera.updateProjectionMatrix();
  }
}
