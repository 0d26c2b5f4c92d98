// A C# host compiled with mcs against the P/Invoke declaration the README
// shows (extracted from it by the install stage); run by mono on the
// installed library.
using System;
using System.Runtime.InteropServices;

public static class Host
{
    static bool Same(double got, double want)
    {
        return BitConverter.DoubleToInt64Bits(got) == BitConverter.DoubleToInt64Bits(want);
    }

    public static int Main()
    {
        int failures = 0;
        Type t = typeof(IndexofY16);
        if (Marshal.SizeOf(t) != 40) { Console.Error.WriteLine("record is not 40 bytes"); failures++; }
        string[] fields = { "halfDiff", "mean", "stdDev", "nonUniformity", "contrastToNoise" };
        for (int i = 0; i < fields.Length; ++i)
        {
            long offset = Marshal.OffsetOf(t, fields[i]).ToInt64();
            if (offset != 8 * i) { Console.Error.WriteLine(fields[i] + " at offset " + offset); failures++; }
        }

        // The 4 x 4 frame whose sample at column x, row y is 10 * y + x.
        ushort[] frame = new ushort[16];
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) frame[y * 4 + x] = (ushort)(10 * y + x);
        IndexofY16 r = Y16Index.GetIndexofY16(frame, 2, 2, 4, 4, 0, 0, 2, 2, 4, 4);
        Console.WriteLine("{0} {1:R} {2:R} {3:R} {4:R}", r.halfDiff, r.mean, r.stdDev,
                          r.nonUniformity, r.contrastToNoise);
        if (r.halfDiff != 20 || !Same(r.mean, 16.0) || !Same(r.stdDev, 11.247221879201993) ||
            !Same(r.nonUniformity, 0.6326378747020266) || !Same(r.contrastToNoise, 4.356649189097367))
        {
            Console.Error.WriteLine("figures differ from the worked example");
            failures++;
        }
        return failures == 0 ? 0 : 1;
    }
}
