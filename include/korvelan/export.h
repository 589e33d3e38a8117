/* The one export macro of both libraries: marks a C function, or a member of an exported C++
   class, as visible from the shared library. Everything else is hidden. */
#ifndef KORVELAN_EXPORT_H_
#define KORVELAN_EXPORT_H_

#define KORVELAN_EXPORT __attribute__((visibility("default")))

#endif /* KORVELAN_EXPORT_H_ */
