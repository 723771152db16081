// SPDX-License-Identifier: Apache-2.0
// DrawingContext: what the host tells an object while it draws the preview.
#pragma once

// The host makes its OpenGL context current and loads the object's
// transform into the modelview matrix before it calls an object's drawing
// operations; the context only describes the frame being drawn.
struct DrawingContext {
  int ViewportWidth = 0;
  int ViewportHeight = 0;
  // 0 wireframe pass, 1 shaded pass.
  int Pass = 0;
};
