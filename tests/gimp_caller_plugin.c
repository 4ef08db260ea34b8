/* vexolite-gimp-caller: a GIMP plug-in for the GIMP host test only. Script-Fu refuses a call
 * with the wrong number of arguments before it reaches the procedure, so this plug-in makes
 * such calls itself: `vexolite-test-call` passes plug-in-vexolite-pro-3 the first COUNT of
 * (run-mode, image, drawable, VALUES...), padded with zeros, each value as the type the
 * procedure declares, and writes the status and the message it got back to REPORT. */
#include <libgimp/gimp.h>

#include <stdio.h>

#define CALLED_PROCEDURE "plug-in-vexolite-pro-3"

static void query(void) {
    static const GimpParamDef arguments[] = {
        {GIMP_PDB_INT32, "run-mode", "The run mode"},
        {GIMP_PDB_IMAGE, "image", "Input image"},
        {GIMP_PDB_DRAWABLE, "drawable", "Input drawable"},
        {GIMP_PDB_INT32, "count", "How many arguments to pass"},
        {GIMP_PDB_INT32, "value-count", "Number of values"},
        {GIMP_PDB_FLOATARRAY, "values", "The values after the drawable"},
        {GIMP_PDB_STRING, "report", "File for the status and the message"},
    };
    gimp_install_procedure("vexolite-test-call", "Calls " CALLED_PROCEDURE " with a given argument count",
                           "Test helper.", "Norvane Software", "Norvane Software", "2025", NULL, "RGB*, GRAY*",
                           GIMP_PLUGIN, G_N_ELEMENTS(arguments), 0, arguments, NULL);
}

static GimpPDBArgType DeclaredType(int index) {
    GimpPDBArgType type = GIMP_PDB_INT32;
    gchar *name = NULL, *description = NULL;
    if (gimp_procedural_db_proc_arg(CALLED_PROCEDURE, index, &type, &name, &description)) {
        g_free(name);
        g_free(description);
    }
    return type;
}

static void run(const gchar *name, gint count, const GimpParam *arguments, gint *answerCount,
                GimpParam **answerValues) {
    static GimpParam answer[1];
    answer[0].type = GIMP_PDB_STATUS;
    answer[0].data.d_status = GIMP_PDB_SUCCESS;
    *answerCount = 1;
    *answerValues = answer;
    (void)name;
    if (count != 7) {
        answer[0].data.d_status = GIMP_PDB_CALLING_ERROR;
        return;
    }
    const gint passed = arguments[3].data.d_int32;
    const gint valueCount = arguments[4].data.d_int32;
    const gdouble *values = arguments[5].data.d_floatarray;
    GimpParam *call = g_new0(GimpParam, passed > 0 ? passed : 1);
    for (gint i = 0; i < passed; ++i) {
        const double value = i >= 3 && i - 3 < valueCount ? values[i - 3] : 0.0;
        call[i].type = i == 0 ? GIMP_PDB_INT32 : i == 1 ? GIMP_PDB_IMAGE : i == 2 ? GIMP_PDB_DRAWABLE : DeclaredType(i);
        if (i == 0) call[i].data.d_int32 = GIMP_RUN_NONINTERACTIVE;
        else if (i == 1) call[i].data.d_image = arguments[1].data.d_image;
        else if (i == 2) call[i].data.d_drawable = arguments[2].data.d_drawable;
        else if (call[i].type == GIMP_PDB_FLOAT) call[i].data.d_float = value;
        else call[i].data.d_int32 = (gint32)value;
    }
    gint returned = 0;
    GimpParam *result = gimp_run_procedure2(CALLED_PROCEDURE, &returned, passed, call);
    const int status = returned > 0 ? (int)result[0].data.d_status : -1;
    const char *message = returned > 1 && result[1].type == GIMP_PDB_STRING ? result[1].data.d_string : gimp_get_pdb_error();
    FILE *report = fopen(arguments[6].data.d_string, "w");
    if (report) {
        fprintf(report, "%d\n%s\n", status, message ? message : "");
        fclose(report);
    }
    gimp_destroy_params(result, returned);
    g_free(call);
}

const GimpPlugInInfo PLUG_IN_INFO = {NULL, NULL, query, run};

MAIN()
