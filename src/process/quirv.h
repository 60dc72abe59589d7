// The exported procedure of the module.
#ifndef QUIRV_PROCESS_QUIRV_H_
#define QUIRV_PROCESS_QUIRV_H_

#if defined(_WIN32)
#define QUIRV_EXPORT __declspec(dllexport)
#else
#define QUIRV_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// Turns the liquidated pay lines of the payroll that the application
// globals name into payroll novelties. The host sets the payroll globals,
// GLO:STRING (the process concept in its first four characters),
// GLO:USUARIO and GLO:DRIVERPEGAR, leaves the period control record in
// CPR:RECORD and opens the database session of the calling thread before
// the call. No arguments, no result; conditions that need attention reach
// the operator.
QUIRV_EXPORT void QUIRV(void);
}

#endif  // QUIRV_PROCESS_QUIRV_H_
