// What a model vertex program hands its pixel program. Both stages include
// this with VARYING defined as out and in, under the same MODE, BUMP and
// SHADOW, so every pair that draws together agrees; the unlit, shadow-map
// and outline modes share the first block, which every vertex program
// writes, so any vertex program feeds their pixel programs.
VARYING vec4 v_COLOR0;        // diffuse source: vertex colour or material
VARYING vec4 v_COLOR1;        // specular source
VARYING vec2 v_TEXCOORD0;
VARYING vec2 v_TEXCOORD1;
VARYING float v_FOG;          // 1 keeps the colour, 0 is all fog
VARYING float v_DEPTH;        // z / w, the depth a shadow map keeps
flat VARYING float v_SPECULAR;  // 1 with the specular term on
#if MODE == 1 || MODE == 2
VARYING vec3 v_VIEWPOSITION;
VARYING vec3 v_VIEWNORMAL;
#if BUMP
VARYING vec3 v_VIEWTANGENT;
VARYING vec3 v_VIEWBINORMAL;
#endif
#endif
#if MODE == 1
VARYING vec3 v_LIGHTAMBIENT;  // the lights' ambient share
#if BUMP
// Per light of the vertex program: the view-space direction to it and its
// attenuation (0 for an empty slot); the pixel program lights with the
// normal map's normal.
VARYING vec4 v_LIGHTVECTOR0;
VARYING vec4 v_LIGHTVECTOR1;
VARYING vec4 v_LIGHTVECTOR2;
#else
VARYING vec3 v_LIGHTDIFFUSE;   // sums of the lights' colours, before the sources
VARYING vec3 v_LIGHTSPECULAR;
#endif
#endif
#if SHADOW && (MODE == 1 || MODE == 2)
// The point in the clip space of each of the three shadow maps.
VARYING vec4 v_SHADOWPOS0;
VARYING vec4 v_SHADOWPOS1;
VARYING vec4 v_SHADOWPOS2;
#endif
