// The Java half of bench_jni. Two parts, each timed over ROUNDS rounds:
//
//  - a collection of COUNT Images made through the generated classes, then
//    at(i) with one field read over all of them; prints "java-loop-ns N";
//  - a collection of ROWS Images shown through a node view to a Java model
//    that counts its events, then every row changed (a new width); prints
//    "java-view-ns N events E".
//
// The first rounds run while the JIT compiles the loops; the caller takes
// the medians.
//
//   java -Djava.library.path=LIBDIR BenchJni CONFIGFILE COUNT ROWS

public class BenchJni
{
   static final int ROUNDS = 5;

   /** A node-view model that counts the events it receives. */
   static final class CountingModel extends ipallwick.INodeViewTable
   {
      long dataChanged;
      long other;

      @Override
      public void rowsInsertedEvent(itessary.INodeView parent, int first, int last)
      {
         ++other;
      }

      @Override
      public void rowsAboutToBeRemovedEvent(itessary.INodeView parent, int first, int last)
      {
         ++other;
      }

      @Override
      public void dataChangedEvent(itessary.INodeView view)
      {
         ++dataChanged;
      }

      @Override
      public void rootNodeDeletedEvent(itessary.INodeView view)
      {
         ++other;
      }
   }

   static def.MediaV images(itessary.IServiceCtx ctx, int count) throws Exception
   {
      def.MediaV media = def.MediaV.Create(ctx);
      for (int i = 0; i < count; ++i) {
         def.Image image = def.Image.Create(ctx);
         image.setWidth(i);
         media.Add(image);
         image.close();
      }
      return media;
   }

   static void atLoop(itessary.IServiceCtx ctx, int count) throws Exception
   {
      def.MediaV media = images(ctx, count);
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
      media.close();
   }

   static void viewLoop(itessary.IServiceCtx ctx, int rows) throws Exception
   {
      def.MediaV media = images(ctx, rows);
      try (itessary.IScope scope = itessary.IScope.Create(ctx, "Media");
           itessary.INodeView view = itessary.INodeView.Create(media, scope);
           CountingModel model = new CountingModel()) {
         model.setNodeView(view);
         for (int round = 0; round < ROUNDS; ++round) {
            model.dataChanged = 0;
            long start = System.nanoTime();
            for (long i = 0; i < rows; ++i) {
               try (def.Image image = (def.Image) media.at(i)) {
                  image.setWidth((int) i + (round + 1) * rows);
               }
            }
            long elapsed = System.nanoTime() - start;
            System.out.println("java-view-ns " + elapsed + " events " + model.dataChanged);
         }
         model.setNodeView(null);
      }
      media.close();
   }

   public static void main(String[] args) throws Exception
   {
      System.loadLibrary("tessary");
      itessary.IApplication.startup(args[0]);
      int count = Integer.parseInt(args[1]);
      int rows = Integer.parseInt(args[2]);
      itessary.IApplication application = itessary.IApplication.Create();
      try (itessary.IServerTask task = new itessary.IServerTask()) {
         task.connectApplication(application);
         itessary.IServiceCtx ctx = task.getServiceCtx(application, "VelkarisTQ");
         atLoop(ctx, count);
         viewLoop(ctx, rows);
         task.disconnectApplication(application);
      }
   }
}
