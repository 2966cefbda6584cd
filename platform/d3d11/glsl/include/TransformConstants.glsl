// The vertex programs' transforms (vertex constant buffer 1). Matrices are
// stored with the columns of the row-vector matrix as rows.
layout(std140) uniform VsConstants1 {
  vec4 InverseViewport[4];
  vec4 Projection[4];
  vec4 View[3];
  vec4 World[3];
  vec4 OutlineWidth;
  vec4 VertexFlags;   // x diffuse from the vertex, y specular from the vertex, z specular on
};
