// The Java half of bench_jni: a collection of 100 000 Images made through the
// generated classes, then five timed rounds of at(i) with one field read.
// Prints "java-loop-ns N" per round.
//
//   java -Djava.library.path=LIBDIR BenchJni CONFIGFILE COUNT

public class BenchJni
{
   static final int ROUNDS = 5;

   public static void main(String[] args) throws Exception
   {
      System.loadLibrary("tessary");
      itessary.IApplication.startup(args[0]);
      int count = Integer.parseInt(args[1]);
      itessary.IApplication application = itessary.IApplication.Create();
      try (itessary.IServerTask task = new itessary.IServerTask()) {
         task.connectApplication(application);
         itessary.IServiceCtx ctx = task.getServiceCtx(application, "VelkarisTQ");
         def.MediaV media = def.MediaV.Create(ctx);
         for (int i = 0; i < count; ++i) {
            def.Image image = def.Image.Create(ctx);
            image.setWidth(i);
            media.Add(image);
            image.close();
         }
         // Rounds: the first ones run while the JIT compiles the loop; the
         // caller takes the median.
         for (int round = 0; round < ROUNDS; ++round) {
            long sum = 0;
            long start = System.nanoTime();
            for (long i = 0; i < count; ++i) {
               try (def.Image image = (def.Image) media.at(i)) {
                  sum += image.getWidth();
               }
            }
            long elapsed = System.nanoTime() - start;
            System.out.println("java-loop-ns " + elapsed + " sum " + sum);
         }
         task.disconnectApplication(application);
      }
   }
}
