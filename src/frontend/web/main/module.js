// The page's only module: the 3-D library, handed to the classic script as a global.
import * as THREE from '/assets/vendor/three.module.min.js';
window.THREE = THREE;
