// SPDX-License-Identifier: Apache-2.0
// The camera picker: a free orbit view (mouse, touch) or the view through any exported camera.
//
// Looking through a camera uses the glTF's camera itself, posed by the
// animation, with the vertical field of view and aspect ratio the run
// wrote; the picture is letterboxed to that aspect ratio inside the canvas,
// so that what the camera sees is what a render of the run shows. The orbit
// view turns about the scene's middle (OrbitControls, three.js's addon).
import * as THREE from 'three';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';

export const kOrbitView = 'Orbit view';

export class CameraPicker {
  // `select`: the <select> listing the views; `canvas` takes the orbit's
  // pointer input; onChange() when the view changed.
  constructor(select, canvas, onChange) {
    this.select = select;
    this.onChange = onChange;
    this.orbitCamera = new THREE.PerspectiveCamera(45, 1, 0.1, 1e5);
    this.controls = new OrbitControls(this.orbitCamera, canvas);
    this.controls.maxDistance = 5e7;
    this.controls.minDistance = 0.5;
    this.controls.addEventListener('change', () => onChange());
    this.sceneView = null;
    this.through = null;
    this.framed = false;
    select.addEventListener('change', () => this.choose(select.value));
  }

  // A newly loaded scene: the list of its cameras, the chosen view kept
  // when the new set still has that camera. The orbit is framed on the
  // first scene only, so a reload leaves it where the user put it.
  setScene(sceneView) {
    this.sceneView = sceneView;
    const wanted = this.through ? this.through.name : kOrbitView;
    const names = [kOrbitView, ...sceneView.content.objects.filter((o) => o.isCamera).map((o) => o.name)];
    this.select.replaceChildren(
      ...names.map((name) => {
        const option = document.createElement('option');
        option.value = name;
        option.textContent = name === kOrbitView ? name : `through ${name}`;
        return option;
      }),
    );
    if (!this.framed) {
      this.frame();
      this.framed = true;
    }
    this.choose(names.includes(wanted) ? wanted : kOrbitView);
  }

  // The orbit from above the south-east of the scene, the whole of it in
  // view: the sphere of the scene's size inside the vertical field of view.
  frame() {
    const { centre, size } = this.sceneView.content;
    const direction = new THREE.Vector3(0.4, 0.55, 0.75).normalize();
    const halfAngle = THREE.MathUtils.degToRad(this.orbitCamera.fov) / 2;
    this.orbitCamera.position.copy(centre).addScaledVector(direction, (1.05 * size) / Math.sin(halfAngle));
    this.controls.target.copy(centre);
    this.controls.update();
  }

  choose(name) {
    const object = name === kOrbitView ? null : this.sceneView?.object(name);
    this.through = object && object.isCamera ? object : null;
    this.controls.enabled = this.through === null;
    this.sceneView?.setActiveCamera(this.through);
    this.select.value = this.through ? this.through.name : kOrbitView;
    this.onChange();
  }

  get name() {
    return this.through ? this.through.name : kOrbitView;
  }

  get camera() {
    return this.through ? this.through.node : this.orbitCamera;
  }

  // The part of a canvas of width x height pixels the view fills (from the
  // bottom left): all of it for the orbit, whose aspect follows; for a
  // camera the largest centred rectangle of its aspect ratio.
  viewport(width, height) {
    if (!this.through) {
      this.orbitCamera.aspect = width / Math.max(1, height);
      this.orbitCamera.updateProjectionMatrix();
      return { x: 0, y: 0, width, height };
    }
    const aspect = this.through.node.aspect;
    let w = width;
    let h = Math.round(width / aspect);
    if (h > height) {
      h = height;
      w = Math.round(height * aspect);
    }
    return { x: Math.floor((width - w) / 2), y: Math.floor((height - h) / 2), width: w, height: h };
  }
}
