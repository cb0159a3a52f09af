/* A module loaded at run time whose thread-local block glibc allocates per thread. */
__thread char qv_probe_slot[24];

char *qv_probe_touch(void) {
  qv_probe_slot[0] = 1;
  return qv_probe_slot;
}
