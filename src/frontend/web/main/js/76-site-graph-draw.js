// Drawing the site-structure graph: the SVG of the two 2-D layouts and the rotating 3-D point
// cloud. Every crawled text reaches the drawing as text (tooltips, labels, the hover line).
const SVG_NS = 'http://www.w3.org/2000/svg';
let activeSiteVizCleanup = null;

function svgEl(name, attrs) {
  const el = document.createElementNS(SVG_NS, name);
  Object.entries(attrs || {}).forEach(([k, v]) => el.setAttribute(k, String(v)));
  return el;
}

function siteVizMeta(graph) {
  const g = graph || { totalRows: 0, nodes: [], edges: [] };
  const legend = [['2xx', SITE_VIZ_COLORS.ok], ['3xx', SITE_VIZ_COLORS.redirect], ['4xx/5xx', SITE_VIZ_COLORS.error],
    ['noindex', SITE_VIZ_COLORS.noindex], ['JS link', SITE_VIZ_COLORS.jsEdge]];
  const sample = typeof loadedRowsAreSample === 'function' && loadedRowsAreSample()
    ? '<span class="viz-sample">' + esc(sampleNote(g.totalRows)) + ' · ' + esc(tr('всего ', 'of ')) + esc(loadedAuditCounts().pages) + '</span>' : '';
  return '<span class="viz-counts">' + esc(g.totalRows) + ' pages · ' + esc(g.nodes.length) + ' nodes · ' +
    esc(g.edges.length) + ' edges</span>' + sample + '<span class="viz-legend">' +
    legend.map(([label, color]) => '<span class="viz-key"><i class="viz-dot" style="background:' + color + '"></i>' +
      esc(label) + '</span>').join('') + '</span>';
}

function renderSiteGraph2D(stage, graph, radial) {
  if (!stage) return;
  const pos = siteViz2DPositions(graph, radial);
  const svg = svgEl('svg', { viewBox: '0 0 ' + SITE_VIZ_W + ' ' + SITE_VIZ_H, width: '100%', height: '100%', class: 'viz-svg' });
  graph.edges.forEach((edge) => {
    const a = pos[graph.index[edge.source]];
    const b = pos[graph.index[edge.target]];
    if (!a || !b) return;
    svg.appendChild(svgEl('line', {
      x1: a.x, y1: a.y, x2: b.x, y2: b.y, stroke: siteVizEdgeColor(edge),
      'stroke-width': edge.js ? 1.7 : 1, opacity: 0.72,
    }));
  });
  const labelled = graph.nodes.length <= 80;
  graph.nodes.forEach((node, i) => {
    const p = pos[i];
    const r = siteVizNodeRadius(node);
    const circle = svgEl('circle', {
      cx: p.x, cy: p.y, r, fill: siteVizColor(node), opacity: 0.88, stroke: '#dbeafe', 'stroke-width': 0.7,
    });
    const tip = svgEl('title');
    tip.textContent = node.key;
    circle.appendChild(tip);
    svg.appendChild(circle);
    if (labelled) {
      const text = svgEl('text', { x: p.x + r + 4, y: p.y + 4, 'font-size': 10, class: 'viz-label' });
      text.textContent = firstChars(node.label, 30);
      svg.appendChild(text);
    }
  });
  stage.textContent = '';
  stage.appendChild(svg);
}

function renderSiteGraph3D(stage, graph) {
  if (!stage) return;
  if (!initSiteGraph3D(stage, graph)) renderSiteGraph2D(stage, graph, true);
}

function webglRenderer(THREE) {
  try {
    return new THREE.WebGLRenderer({ antialias: true, powerPreference: 'high-performance' });
  } catch (e) {
    return null;
  }
}

// True when the 3-D view stands in the stage; false when the library or WebGL is missing.
function initSiteGraph3D(stage, graph) {
  const THREE = window.THREE;
  if (!stage || !THREE) return false;
  const renderer = webglRenderer(THREE);
  if (!renderer) return false;
  const sizeOf = () => ({
    w: Math.max(640, stage.clientWidth || 960),
    h: Math.max(420, stage.clientHeight || 540),
  });
  const start = sizeOf();
  renderer.setPixelRatio(Math.min(window.devicePixelRatio || 1, 1.5));
  renderer.setSize(start.w, start.h);
  renderer.setClearColor(0x090d16, 1);
  const scene = new THREE.Scene();
  const camera = new THREE.PerspectiveCamera(48, start.w / start.h, 0.1, 200);
  camera.position.z = 12;
  const group = new THREE.Group();
  scene.add(group);

  const positions = graph.nodes.map((node, i) => siteViz3DPosition(i, node.depth));
  const box = { min: [Infinity, Infinity, Infinity], max: [-Infinity, -Infinity, -Infinity] };
  positions.forEach((p) => [p.x, p.y, p.z].forEach((v, k) => {
    box.min[k] = Math.min(box.min[k], v);
    box.max[k] = Math.max(box.max[k], v);
  }));
  const centre = positions.length ? box.min.map((v, k) => (v + box.max[k]) / 2) : [0, 0, 0];
  const span = positions.length ? Math.max(5, ...box.max.map((v, k) => v - box.min[k])) : 5;
  camera.position.z = Math.max(8, 1.35 * span);

  const pointXYZ = new Float32Array(positions.length * 3);
  const pointRGB = new Float32Array(positions.length * 3);
  const color = new THREE.Color();
  positions.forEach((p, i) => {
    pointXYZ.set([p.x - centre[0], p.y - centre[1], p.z - centre[2]], i * 3);
    color.set(siteVizColor(graph.nodes[i]));
    pointRGB.set([color.r, color.g, color.b], i * 3);
  });
  const pointGeometry = new THREE.BufferGeometry();
  pointGeometry.setAttribute('position', new THREE.BufferAttribute(pointXYZ, 3));
  pointGeometry.setAttribute('color', new THREE.BufferAttribute(pointRGB, 3));
  const pointMaterial = new THREE.PointsMaterial({ size: 0.24, sizeAttenuation: true, vertexColors: true, transparent: true, opacity: 0.96 });
  const points = new THREE.Points(pointGeometry, pointMaterial);
  group.add(points);

  const lineXYZ = [];
  const lineRGB = [];
  graph.edges.forEach((edge) => {
    const a = graph.index[edge.source];
    const b = graph.index[edge.target];
    color.set(siteVizEdgeColor(edge));
    [a, b].forEach((ni) => {
      lineXYZ.push(pointXYZ[ni * 3], pointXYZ[ni * 3 + 1], pointXYZ[ni * 3 + 2]);
      lineRGB.push(color.r, color.g, color.b);
    });
  });
  const lineGeometry = new THREE.BufferGeometry();
  lineGeometry.setAttribute('position', new THREE.Float32BufferAttribute(lineXYZ, 3));
  lineGeometry.setAttribute('color', new THREE.Float32BufferAttribute(lineRGB, 3));
  const lineMaterial = new THREE.LineBasicMaterial({ vertexColors: true, transparent: true, opacity: 0.68 });
  group.add(new THREE.LineSegments(lineGeometry, lineMaterial));

  const canvas = renderer.domElement;
  canvas.classList.add('viz-canvas');
  const hover = document.createElement('div');
  hover.className = 'viz-hover';
  hover.textContent = graph.nodes.length ? graph.nodes[0].key : '';
  stage.textContent = '';
  stage.appendChild(canvas);
  stage.appendChild(hover);

  const raycaster = new THREE.Raycaster();
  raycaster.params.Points.threshold = 0.28;
  const pointer = new THREE.Vector2();
  let drag = null;
  const onDown = (e) => {
    drag = { x: e.clientX, y: e.clientY };
    try { canvas.setPointerCapture(e.pointerId); } catch (err) { /* pointer already gone */ }
  };
  const onMove = (e) => {
    if (drag) {
      group.rotation.y += (e.clientX - drag.x) * 0.006;
      group.rotation.x = Math.max(-1.15, Math.min(1.15, group.rotation.x + (e.clientY - drag.y) * 0.006));
      drag = { x: e.clientX, y: e.clientY };
      return;
    }
    const rect = canvas.getBoundingClientRect();
    if (!rect.width || !rect.height) return;
    pointer.set(((e.clientX - rect.left) / rect.width) * 2 - 1, -((e.clientY - rect.top) / rect.height) * 2 + 1);
    raycaster.setFromCamera(pointer, camera);
    const hits = raycaster.intersectObject(points);
    const nearest = hits.reduce((best, h) => (!best || h.distanceToRay < best.distanceToRay ? h : best), null);
    if (nearest && graph.nodes[nearest.index]) hover.textContent = graph.nodes[nearest.index].key;
  };
  const onUp = (e) => {
    drag = null;
    try { canvas.releasePointerCapture(e.pointerId); } catch (err) { /* not captured */ }
  };
  const onWheel = (e) => {
    e.preventDefault();
    camera.position.z = Math.max(7, Math.min(42, camera.position.z + e.deltaY * 0.012));
  };
  canvas.addEventListener('pointerdown', onDown);
  canvas.addEventListener('pointermove', onMove);
  canvas.addEventListener('pointerup', onUp);
  canvas.addEventListener('pointercancel', onUp);
  canvas.addEventListener('wheel', onWheel, { passive: false });

  const resize = () => {
    const w = Math.max(320, stage.clientWidth || start.w);
    const h = Math.max(320, stage.clientHeight || start.h);
    renderer.setSize(w, h);
    camera.aspect = w / h;
    camera.updateProjectionMatrix();
  };
  const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(resize) : null;
  if (observer) observer.observe(stage);

  let frame = 0;
  let running = true;
  const animate = () => {
    if (!running) return;
    if (!drag) group.rotation.y += 0.0012;
    renderer.render(scene, camera);
    frame = requestAnimationFrame(animate);
  };
  animate();

  activeSiteVizCleanup = () => {
    running = false;
    cancelAnimationFrame(frame);
    if (observer) observer.disconnect();
    canvas.removeEventListener('pointerdown', onDown);
    canvas.removeEventListener('pointermove', onMove);
    canvas.removeEventListener('pointerup', onUp);
    canvas.removeEventListener('pointercancel', onUp);
    canvas.removeEventListener('wheel', onWheel);
    pointGeometry.dispose();
    pointMaterial.dispose();
    lineGeometry.dispose();
    lineMaterial.dispose();
    renderer.dispose();
    renderer.forceContextLoss();
    canvas.remove();
    hover.remove();
  };
  return true;
}

// Run by the information dialog whenever it opens or closes.
function clearSiteVisualisation() {
  const cleanup = activeSiteVizCleanup;
  activeSiteVizCleanup = null;
  if (typeof cleanup === 'function') {
    try { cleanup(); } catch (e) { /* the view is gone either way */ }
  }
  const box = $('infoModalBox');
  if (box) box.classList.remove('wide');
}
