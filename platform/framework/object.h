// CObject, the root of the framework's classes, and run-time classes for dynamic creation by name.
#pragma once

// Lets code create objects from a class descriptor instead of a named type: the two macros give a
// class a static CRuntimeClass holding its name and a factory, and CreateObject calls that
// factory, or returns null when there is none.
class CObject;

struct CRuntimeClass {
  const char* m_lpszClassName;
  CObject* (*m_pfnCreateObject)();
  CObject* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
};

class CObject {
 public:
  virtual ~CObject() = default;
  CObject() = default;
  CObject(const CObject&) = delete;
  CObject& operator=(const CObject&) = delete;
};

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

#define DECLARE_DYNCREATE(class_name)           \
 public:                                        \
  static const CRuntimeClass class##class_name; \
  static CObject* CreateObject();

// The factory uses plain new without arguments, so the class needs a default constructor.
#define IMPLEMENT_DYNCREATE(class_name, base_class_name)         \
  CObject* class_name::CreateObject() { return new class_name; } \
  const CRuntimeClass class_name::class##class_name = {#class_name, &class_name::CreateObject};
