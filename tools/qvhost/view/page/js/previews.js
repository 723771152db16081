// SPDX-License-Identifier: Apache-2.0
// The set's preview PNGs beside the view, each a click away from its frame. DOM only.

// preview_0600.png -> 600.
export function previewFrame(name) {
  const match = /^preview_(\d+)\.png$/.exec(name);
  return match ? Number(match[1]) : null;
}

export class Previews {
  constructor(list, onPick) {
    this.list = list;
    this.onPick = onPick;
    this.names = [];
  }

  // The set's files (from api/set); `token` keeps a replaced set's images apart.
  show(files, token) {
    const previews = files
      .map((f) => f.name)
      .filter((name) => previewFrame(name) !== null)
      .sort((a, b) => previewFrame(a) - previewFrame(b));
    this.names = previews;
    if (previews.length === 0) {
      this.list.textContent = 'none in this set';
      return;
    }
    this.list.replaceChildren(
      ...previews.map((name) => {
        const figure = document.createElement('figure');
        const image = document.createElement('img');
        image.src = `set/${name}?v=${encodeURIComponent(token)}`;
        image.alt = `${name}, as qvhost drew it`;
        const caption = document.createElement('figcaption');
        caption.textContent = `frame ${previewFrame(name)} (${name}); click to go there`;
        figure.append(image, caption);
        figure.addEventListener('click', () => this.onPick(previewFrame(name)));
        return figure;
      }),
    );
  }
}
