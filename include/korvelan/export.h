/* The one export macro of both libraries: marks a C function, or a C++ class exported whole
   (type information, virtual table, members), as visible from the shared library. Everything
   else is hidden; KORVELAN_HIDDEN keeps the private member functions of an exported class out
   of the library's interface, so that changing them changes no exported name. */
#ifndef KORVELAN_EXPORT_H_
#define KORVELAN_EXPORT_H_

#define KORVELAN_EXPORT __attribute__((visibility("default")))
#define KORVELAN_HIDDEN __attribute__((visibility("hidden")))

#endif /* KORVELAN_EXPORT_H_ */
